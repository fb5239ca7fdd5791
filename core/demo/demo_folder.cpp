#include "core/demo/demo_folder.h"

#include <system_error>

#include "core/changes/change_set_store.h"
#include "core/client/demo_mode.h"
#include "core/demo/demo_icons.h"
#include "core/demo/demo_world.h"
#include "core/platform/files.h"

namespace cvn::demo::DemoMode {
namespace {

namespace fs = std::filesystem;

// The demo folder may be rebuilt: an absolute path without "." or ".." pieces whose parent (our own
// "Corvane" folder) is not a symbolic link. The Caches folder itself may be one, as users set up.
bool mayRebuild(const fs::path& demo) {
  if (!demo.is_absolute()) return false;
  for (const fs::path& piece : demo.relative_path()) {
    if (piece == "." || piece == "..") return false;
  }
  std::error_code error;
  const fs::file_status parent = fs::symlink_status(demo.parent_path(), error);
  return !fs::is_symlink(parent);
}

}  // namespace

void reset(TimePoint now) { reset(platform::Folders::current(), client::DemoMode::isEnabled(), now); }

void reset(const platform::Folders& folders, bool enabled, TimePoint now) {
  if (!enabled) return;
  const fs::path demo = client::DemoMode::directory(folders);
  if (!mayRebuild(demo)) return;
  std::error_code ignored;
  // remove_all removes a symbolic link in the folder's place, or inside it, without following it.
  fs::remove_all(demo, ignored);
  changes::FileChangeSetStore history(changes::FileChangeSetStore::defaultDirectory(folders, true));
  DemoWorld::writeHistory(history, now);
  writeIcons(client::DemoMode::iconsDirectory(folders));
}

void writeIcons(const fs::path& folder) {
  try {
    platform::createFolders(folder);
  } catch (const std::exception&) {
    // the writes below fail one by one and are skipped
  }
  for (const DemoWorld::App& app : DemoWorld::apps()) {
    std::optional<std::string> png = renderIcon(app.symbol, app.colors.first, app.colors.second);
    if (!png) continue;
    try {
      platform::writeFileAtomically(folder / (app.slug + ".png"), *png);
    } catch (const std::exception&) {
      // an icon that cannot be written is left out; the others follow
    }
  }
}

}  // namespace cvn::demo::DemoMode
