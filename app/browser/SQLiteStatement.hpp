// The application's names for the platform's SQLite handles.
#pragma once

#include "platform/SQLiteStatement.hpp"

namespace quillmarsh {

using platform::SQLiteConnection;
using platform::SQLiteConnectionCloser;
using platform::SQLiteStatement;

}  // namespace quillmarsh
