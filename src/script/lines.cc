// lines.cc -- every script line goes out through here, with its CR LF. The
// lines gather in one buffer and reach the sink in large pieces.
#include <utility>

#include "base/text_out.h"
#include "script/script.h"

namespace {

// Some hundred lines at a time: large writes, from a buffer of a few pages
// that is taken once.
constexpr size_t kHandOverAt = size_t{8} << 10;

TextOut pending(kHandOverAt + 1024);  // written, not yet handed to the sink
ScriptSink sink;

void hand_over_when_full() {
  if (pending.size() >= kHandOverAt) hand_over_script();
}

}  // namespace

void start_script(ScriptSink to) {
  sink = std::move(to);
  pending.clear();
}

void write_script(std::string_view text) {
  pending.add(text);
  hand_over_when_full();
}

void write_script_numbers(std::string_view head, std::initializer_list<int> numbers,
                          std::string_view tail) {
  pending.add_numbers_line(head, numbers, tail);
  hand_over_when_full();
}

void hand_over_script() {
  if (pending.size() > 0 && sink) sink(pending.view());
  pending.clear();
}
