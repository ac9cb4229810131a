// The program's entry: the Qt application with its dark appearance and the
// one main window.
#pragma once

namespace quillmarsh {

int runApplication(int argc, char** argv);

}  // namespace quillmarsh
