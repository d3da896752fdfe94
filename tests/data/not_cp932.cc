// A literal with a character cp932 cannot hold: lowering it must stop the
// build at its place. Never compiled.

const char* const kAccent = "cp932 : café";
