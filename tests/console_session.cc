// console_session.cc -- the console and the script of one in-process run,
// in memory.
#include "console_session.h"

#include <cstdio>
#include <cstdlib>

#include "console/console.h"
#include "scene/scene.h"
#include "script/script.h"

ConsoleSession::ConsoleSession(std::string_view input) : input_(input) {
  scene = Scene{};
  console = Console{};
  // fmemopen refuses a zero-sized buffer; an empty input is a stream at EOF.
  console.in = input_.empty() ? std::fopen("/dev/null", "rb")
                              : fmemopen(input_.data(), input_.size(), "rb");
  console.out = open_memstream(&out_buffer_, &out_size_);
  // The error stream's line is no part of a dialogue's transcript.
  console.err = open_memstream(&err_buffer_, &err_size_);
}

ConsoleSession::~ConsoleSession() {
  start_script(nullptr);
  std::fclose(console.in);
  std::fclose(console.out);
  std::fclose(console.err);
  std::free(out_buffer_);
  std::free(err_buffer_);
  scene = Scene{};
  console = Console{};
}

std::string ConsoleSession::output() {
  std::fflush(console.out);
  return std::string(out_buffer_, out_size_);
}

std::string ConsoleSession::errors() {
  std::fflush(console.err);
  return std::string(err_buffer_, err_size_);
}

void ConsoleSession::capture_script() {
  start_script([this](std::string_view bytes) { script_.append(bytes); });
}

std::string ConsoleSession::script() {
  hand_over_script();
  return script_;
}
