#pragma once
// The demo folder ("Corvane/Demo" under Caches) rebuilt from scratch: the change-set history of the
// demo world and the demo apps' icons. Only in demo mode, and only that one folder: it must be an
// absolute path, and it is never reached through a symbolic link (a link in its place is removed,
// not followed; a linked "Corvane" folder leaves everything as it was). No operation here reports
// a file error: what cannot be removed or written is left out. Not safe to run twice at once on
// one folder; the application runs it once at start.

#include <chrono>
#include <filesystem>

#include "core/platform/folders.h"

namespace cvn::demo::DemoMode {

using TimePoint = std::chrono::system_clock::time_point;

// In demo mode (the process's switch), rebuilds the process's demo folder for `now`.
void reset(TimePoint now);

// When `enabled`, deletes the demo folder under `folders`' Caches with everything in it, writes
// the demo history into its "ChangeSets" (dated from `now`) and the icons into its "Icons".
void reset(const platform::Folders& folders, bool enabled, TimePoint now);

// Writes one icon per demo app into `folder` (created with its parents), named after the app's
// slug with ".png", each atomically, replacing an earlier file.
void writeIcons(const std::filesystem::path& folder);

}  // namespace cvn::demo::DemoMode
