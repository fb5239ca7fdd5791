// The desktop program `corvane`: everything lives in the library; this only starts it.
#include "app/shell/app_entry.h"

int main(int argc, char** argv) { return cvn::app::runApplication(argc, argv); }
