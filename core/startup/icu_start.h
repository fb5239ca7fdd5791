#pragma once
// ICU made ready at a program's start. ICU's first-time set-up of a service, and its first load
// of its zone data, do not survive a failed allocation halfway: they crash, wait for ever on ICU's
// own lock, or keep the failure for the rest of the process. And its compile of a regular
// expression can crash when an allocation fails. So each program does all of that once, first
// thing, and nothing later meets it.

namespace cvn::startup {

// Sets up the default and root locales, the root character break iterator, the collators, the NFC
// normalizer and case mapping; loads the Los Angeles zone; and compiles the program's fixed
// regular expressions, which are kept. Throws std::bad_alloc when ICU reports any failure there
// (the program then cannot go on). Once per process, before any other thread uses ICU.
void prepareICU();

}  // namespace cvn::startup
