// console_session.h -- one in-process run of dialogues and writers on memory
// streams, for the tests and the dialogue fuzzer alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Points the console at `input` and its output and error streams at memory
// buffers, and zeroes the Scene, for one in-process run of dialogues or
// generators.
class ConsoleSession {
 public:
  explicit ConsoleSession(std::string_view input);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Everything printed so far, as bytes.
  std::string output();
  // Everything written to the error stream so far.
  std::string errors();
  // Begins a script that is kept in memory.
  void capture_script();
  // Everything written to the script so far, as bytes, the lines still
  // gathering handed over first.
  std::string script();

 private:
  std::string input_;
  char* out_buffer_ = nullptr;
  size_t out_size_ = 0;
  char* err_buffer_ = nullptr;
  size_t err_size_ = 0;
  std::string script_;
};
