// events.cc -- the records of what the dialogue does, and the one hook that
// takes them.
#include "console/events.h"

#include <charconv>
#include <iterator>

EventHook dialogue_events = nullptr;

namespace {

void append_number(std::string& out, int value) {
  char digits[16];
  out.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}

}  // namespace

Record::Record(const char* type) {
  text_ = "{\"type\":\"";
  text_ += type;
  text_ += '"';
}

Record& Record::key(const char* key) {
  text_ += ",\"";
  text_ += key;
  text_ += "\":";
  return *this;
}

Record& Record::number(const char* name, int value) {
  key(name);
  append_number(text_, value);
  return *this;
}

Record& Record::numbers(const char* name, std::span<const int> values) {
  key(name);
  text_ += '[';
  for (size_t n = 0; n < values.size(); ++n) {
    if (n != 0) text_ += ',';
    append_number(text_, values[n]);
  }
  text_ += ']';
  return *this;
}

Record& Record::flag(const char* name, bool value) {
  key(name);
  text_ += value ? "true" : "false";
  return *this;
}

Record& Record::word(const char* name, const char* ascii) {
  key(name);
  if (ascii == nullptr) {
    text_ += "null";
    return *this;
  }
  // The words are the program's own ids: no quote or backslash among them.
  text_ += '"';
  text_ += ascii;
  text_ += '"';
  return *this;
}

Record& Record::bytes(const char* name, std::string_view bytes) {
  key(name);
  text_ += '[';
  for (size_t n = 0; n < bytes.size(); ++n) {
    if (n != 0) text_ += ',';
    append_number(text_, static_cast<unsigned char>(bytes[n]));
  }
  text_ += ']';
  return *this;
}

Record& Record::json(const char* name, std::string_view json) {
  key(name);
  text_ += json;
  return *this;
}

const std::string& Record::text() {
  if (!closed_) {
    text_ += '}';
    closed_ = true;
  }
  return text_;
}

void tell(Record& record) {
  if (dialogue_events != nullptr) dialogue_events(record.text());
}

const char* kind_name(ReplyKind kind) {
  switch (kind) {
    case ReplyKind::text:
      return "text";
    case ReplyKind::file_name:
      return "file-name";
    case ReplyKind::number:
      return "number";
    case ReplyKind::yes_no:
      return "yes-no";
  }
  return "text";
}

const char* grid_name(Grid grid) {
  switch (grid) {
    case Grid::none:
      return nullptr;
    case Grid::left_edge:
      return "multiple-of-8";
    case Grid::right_edge:
      return "multiple-of-8-less-1";
  }
  return nullptr;
}

const char* refusal_name(Refusal refusal) {
  switch (refusal) {
    case Refusal::none:
      return nullptr;
    case Refusal::not_multiple_of_8:
      return "not-multiple-of-8";
    case Refusal::not_multiple_of_8_less1:
      return "not-multiple-of-8-less-1";
    case Refusal::out_of_range:
      return "out-of-range";
    case Refusal::not_in_cp932:
      return "not-in-cp932";
    case Refusal::too_long:
      return "too-long";
  }
  return nullptr;
}
