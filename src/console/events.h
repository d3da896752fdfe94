// events.h -- what the dialogue does, told as it happens to whoever runs it:
// each question asked, each reply taken or refused, the scene's values as a
// stage settles them, and the end of the run. The page follows the dialogue
// by these records, never by the console's text. At the console nobody
// listens, and then no record is even made.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "console/question.h"

// One record: a JSON object on one line, in UTF-8. Text of the console's own
// bytes (a reply, an image name: cp932) goes as an array of its byte values,
// so that nothing is lost on the way; the question table's prompts,
// hundreds of bytes each, as strings of one character a byte (chars()),
// which a reader takes in far less time. Everything else is ASCII. A
// question asked says where its prompt stands in the console (prompt-at,
// prompt-bytes: what `console.said` counts), not the prompt again.
//
// Nothing of a record throws: it writes into room it holds (a heap block
// once it outgrows its own), and a record that no memory can hold ends the
// run. The page's build catches an early end with JavaScript's help, which
// makes every call that could throw on the way a call through JavaScript
// (some thousands a run); a record is made of none.
class Record {
 public:
  // Starts {"type":"<type>"; `type` is ASCII.
  explicit Record(const char* type) noexcept;
  Record(Record&& other) noexcept;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  Record& number(const char* key, int value) noexcept;
  Record& numbers(const char* key, std::span<const int> values) noexcept;
  Record& numbers(const char* key, std::initializer_list<int> values) noexcept {
    return numbers(key, std::span<const int>(values.begin(), values.size()));
  }
  Record& flag(const char* key, bool value) noexcept;
  // `ascii` as a JSON string, or null for a null pointer.
  Record& word(const char* key, const char* ascii) noexcept;
  Record& bytes(const char* key, std::string_view bytes) noexcept;
  // `bytes` as a JSON string whose every character is one byte, its code
  // the byte's value (U+0000 to U+00FF): ASCII from 0x20 up as it is, but
  // for the quote and the backslash, which are escaped as the bytes below
  // 0x20 are; the bytes from 0x80 up as their characters' UTF-8.
  Record& chars(const char* key, std::string_view bytes) noexcept;
  // A value already in JSON, such as an array of records.
  Record& json(const char* key, std::string_view json) noexcept;
  // The object, closed.
  std::string_view text() noexcept;

 private:
  // Room for `most` more bytes, and the end of what went into it.
  char* room(size_t most) noexcept {
    if (size_ + most > capacity_) grow(most);
    return data_ + size_;
  }
  void grow(size_t most) noexcept;
  void end_at(const char* end) noexcept { size_ = static_cast<size_t>(end - data_); }
  // The key written, with room for `most` bytes of its value after it.
  char* key(const char* key, size_t most) noexcept;

  char own_[512];  // a question's record fits
  std::unique_ptr<char[]> heap_;
  char* data_ = own_;
  size_t size_ = 0;
  size_t capacity_ = sizeof own_;
  bool closed_ = false;
};

// Where records go: null at the console, set by whoever runs the dialogue
// and listens (the page's build of korvex).
using EventHook = void (*)(std::string_view record);
extern EventHook dialogue_events;

inline bool listened() { return dialogue_events != nullptr; }

// Hands the record to the listener.
void tell(Record& record) noexcept;

// The ids of a question's kind, a grid and a refusal, as records name them.
const char* kind_name(ReplyKind kind);
const char* grid_name(Grid grid);
const char* refusal_name(Refusal refusal);

// The id of the question asked last, or null before the first: where an
// early end finds the dialogue.
const char* last_asked();
