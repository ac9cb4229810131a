// The application's names for the platform's SQLite handles.
#pragma once

#include "platform/SQLiteStatement.hpp"

namespace quillmarsh {

using platform::isDamagedDatabaseResult;
using platform::makeDatabasePrivate;
using platform::moveAsideDamagedDatabase;
using platform::openRecoveringDamage;
using platform::openSQLiteFile;
using platform::SQLiteConnection;
using platform::SQLiteConnectionCloser;
using platform::SQLiteOpenResult;
using platform::SQLiteStatement;

}  // namespace quillmarsh
