// cp932_fixture.cc -- literals whose lowering to cp932 escapes is easy to get
// wrong. The default build compiles this file as GCC converts it and from
// its lowered copy, and the two objects must be the same bytes; nothing
// runs it.
#include <cstddef>

extern const char* const kTrickyTexts[];
const char* const kTrickyTexts[] = {
    "表A",            // a hex digit right after the escapes would join them
    "表\x41",         // an escape of the source's own right after a run
    "ｱｲ0f",           // half-width katakana are single bytes
    "A\"表\"B",       // escaped quotes around a run
    "\\表\\",         // escaped backslashes around a run; 表 ends in 0x5C
    "－～〜−¥",        // fullwidth minus, tilde and wave dash, minus sign, yen
    "// 表 is no comment here",
    "/* nor 表 here */",
    R"(a raw literal, ASCII only)",
    "表" "示",        // two literals joined by the compiler
    "\u8868",         // a universal character name, which GCC converts too
};

// Digit separators are no character literals, and a quote inside a
// character literal opens no string: "表 in a comment stays as it is".
extern const int kSeparated;
const int kSeparated = 1'000'000;
extern const char kQuotes[];
const char kQuotes[] = {'"', '\'', '\\', 'A'};

/* A block comment with "表" and an apostrophe's worth of text. */
extern const char8_t* const kUtf8;
const char8_t* const kUtf8 = u8"表";  // stays UTF-8 either way
