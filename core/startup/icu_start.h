#pragma once
// ICU made ready at a program's start. ICU's first-time set-up of a service, and its first load
// of its zone data, do not survive a failed allocation halfway: they crash, wait for ever on ICU's
// own lock, or keep the failure for the rest of the process. Its compile of a regular expression
// can crash when an allocation fails, or answer success with a pattern that matches wrongly. And
// what ICU keeps for the whole process, made while one of its allocations failed, stays wrong for
// the process's life. So each program does all of that once, first thing, and gives up should any
// ICU allocation fail there; nothing later meets it.

namespace cvn::startup {

// Sets up the default and root locales, the root character break iterator, the collators, the NFC
// normalizer and case mapping; loads the Los Angeles zone; and compiles the program's fixed
// regular expressions, which are kept. Throws std::bad_alloc when an ICU allocation failed on the
// way, whatever ICU answered (the program then cannot go on): no pattern compiled then is kept.
// Once per process, before any other thread uses ICU, after platform::routeICUMemory.
void prepareICU();

}  // namespace cvn::startup
