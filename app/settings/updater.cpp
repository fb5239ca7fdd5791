// Updater has no code of its own beyond its meta-object; this file gives it one to live in.
#include "app/settings/updater.h"
