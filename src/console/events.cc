// events.cc -- the records of what the dialogue does, and the one hook that
// takes them.
#include "console/events.h"

#include <algorithm>
#include <charconv>

// Builds each record as a one-line JSON object in a growing buffer and passes it to a single hook.
// The constructor writes the opening brace and the type, so each later member can begin with a
// comma. A member reserves its worst case, writes through a raw pointer and then sets the size
// from where that pointer stopped. Asking for the text closes the object, so members have to be
// added before that. The functions at the end turn enum values into the ids that go in as words.
EventHook dialogue_events = nullptr;

namespace {

// The widest int in decimal, its sign included.
constexpr size_t kIntRoom = 11;

char* put(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }
char* put_number(char* out, int value) { return std::to_chars(out, out + kIntRoom, value).ptr; }

}  // namespace

// Each part of a record is written into room made for the most it can take,
// then cut to what it took.
Record::Record(const char* type) noexcept {
  const std::string_view name(type);
  end_at(put(put(put(room(name.size() + 10), "{\"type\":\""), name), "\""));
}

// A heap block changes hands at the same address, but text in the built-in array has to be copied,
// since data_ must point into this object's own array. The source is left empty, without its
// opening brace.
Record::Record(Record&& other) noexcept
    : heap_(std::move(other.heap_)), size_(other.size_), capacity_(other.capacity_), closed_(other.closed_) {
  if (heap_) {
    data_ = heap_.get();
  } else {
    std::copy(other.own_, other.own_ + size_, own_);
  }
  other.data_ = other.own_;
  other.size_ = 0;
  other.capacity_ = sizeof other.own_;
}

void Record::grow(size_t most) noexcept {
  // Doubling alone may not be enough: with 512 bytes of capacity, 500 used and 600 wanted, the sum
  // gives 1100 where doubling gives 1024.
  const size_t capacity = std::max(2 * capacity_, size_ + most);
  std::unique_ptr<char[]> grown(new char[capacity]);
  std::copy(data_, data_ + size_, grown.get());
  // Only after the copy, because data_ may point into the old block, which this assignment frees.
  heap_ = std::move(grown);
  data_ = heap_.get();
  capacity_ = capacity;
}

// The 4 covers the comma, two quotes and colon. size_ does not count the key yet, so the caller
// must finish with end_at before anything else asks for room.
char* Record::key(const char* key, size_t most) noexcept {
  const std::string_view name(key);
  return put(put(put(room(name.size() + 4 + most), ",\""), name), "\":");
}

Record& Record::number(const char* name, int value) noexcept {
  end_at(put_number(key(name, kIntRoom), value));
  return *this;
}

Record& Record::numbers(const char* name, std::span<const int> values) noexcept {
  char* out = key(name, 2 + values.size() * (kIntRoom + 1));
  *out++ = '[';
  for (size_t n = 0; n < values.size(); ++n) {
    if (n != 0) *out++ = ',';
    out = put_number(out, values[n]);
  }
  *out++ = ']';
  end_at(out);
  return *this;
}

Record& Record::flag(const char* name, bool value) noexcept {
  end_at(put(key(name, 5), value ? "true" : "false"));
  return *this;
}

Record& Record::word(const char* name, const char* ascii) noexcept {
  if (ascii == nullptr) {
    end_at(put(key(name, 4), "null"));
    return *this;
  }
  // The words are the program's own ids: no quote or backslash among them.
  const std::string_view word(ascii);
  end_at(put(put(put(key(name, word.size() + 2), "\""), word), "\""));
  return *this;
}

Record& Record::bytes(const char* name, std::string_view bytes) noexcept {
  // "255," a byte at the most.
  char* out = key(name, 2 + 4 * bytes.size());
  *out++ = '[';
  for (size_t n = 0; n < bytes.size(); ++n) {
    if (n != 0) *out++ = ',';
    // Through unsigned char, so that byte 0x83 gives 131 and not a negative number where char is
    // signed.
    const unsigned value = static_cast<unsigned char>(bytes[n]);
    if (value >= 100) *out++ = static_cast<char>('0' + value / 100);
    // Tests the whole value, not the digit, so 105 keeps its middle zero.
    if (value >= 10) *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
  }
  *out++ = ']';
  end_at(out);
  return *this;
}

Record& Record::chars(const char* name, std::string_view bytes) noexcept {
  size_t most = 2;  // the quotes
  for (const char c : bytes) {
    const unsigned value = static_cast<unsigned char>(c);
    most += value >= 0x80 ? 2 : value >= 0x20 && c != '"' && c != '\\' ? 1 : 6;
  }
  char* out = key(name, most);
  *out++ = '"';
  for (const char c : bytes) {
    const unsigned value = static_cast<unsigned char>(c);
    // Two-byte UTF-8: 0x83 becomes C2 83, and 0xFF becomes C3 BF.
    if (value >= 0x80) {
      *out++ = static_cast<char>(0xC0 | value >> 6);
      *out++ = static_cast<char>(0x80 | (value & 0x3F));
      continue;
    }
    if (value >= 0x20 && c != '"' && c != '\\') {
      *out++ = c;
      continue;
    }
    static const char kHex[] = "0123456789abcdef";
    out = put(out, "\\u00");
    *out++ = kHex[value >> 4];
    *out++ = kHex[value & 15];
  }
  *out++ = '"';
  end_at(out);
  return *this;
}

Record& Record::json(const char* name, std::string_view json) noexcept {
  end_at(put(key(name, json.size()), json));
  return *this;
}

// The brace goes in once, however often this is called. The view points into the record's own
// buffer and does not outlive it.
std::string_view Record::text() noexcept {
  if (!closed_) {
    *room(1) = '}';
    ++size_;
    closed_ = true;
  }
  return {data_, size_};
}

void tell(Record& record) noexcept {
  // Without a hook the record stays open. With one, the hook must copy whatever it keeps beyond
  // the record's life.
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

// Null for no grid, which Record::word writes as JSON null.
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
