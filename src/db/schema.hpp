#pragma once
// The schema the server needs: every table and column it reads or writes, taken from the
// records the program has of its tables: the data-access objects (each names every column
// of its table) and the table records it maps (a record that names its table_name is
// registered where its columns are first listed, detail::columns_info); checked against
// information_schema.
#include <string>
#include <string_view>
#include <vector>

#include "db/db.hpp"

namespace db {

struct NeededTable {
    std::string table;
    std::vector<std::string> columns;
};
// The tables and columns of the registered table records, sorted by table.
std::vector<NeededTable> needed_schema();

// What the database of the group lacks, one line per missing table or column, each naming
// it and the statement of db/schema.sql that adds it ("table brovik_talent_info has no
// column phone: ALTER TABLE brovik_talent_info ADD COLUMN phone VARCHAR(32) ...;"); empty
// when the schema holds. A failure when information_schema could not be read.
Result<std::vector<std::string>> check_schema(std::string_view group = "default");

// The column's definition in db/schema.sql ("phone VARCHAR(32) NOT NULL DEFAULT ''"), ""
// when the file has none. Pure: for tests.
std::string column_definition(std::string_view schema_sql, std::string_view table, std::string_view column);

// detail::register_table_record (db.hpp) adds a table's columns; the data-access objects
// and detail::columns_info call it before main runs.

}  // namespace db
