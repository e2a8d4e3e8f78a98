/*
 * Holds the non-template half of table loading: converting one cell into a record member, wording
 * the log lines and stepping over malformed records. Both Load templates pull their records
 * through nextRecord and hand each usable cell to applyCell. Problems end up in the log and not in
 * a return value, so a load carries on.
 */
#include "assets/DataTables.h"

namespace halvorn::tables {

// `index` must be a found member, not the -1 of a failed lookup, and `addresses` must belong to
// the record being filled: neither subscript is checked.
void applyCell(const RecordMembers& members, const std::vector<void*>& addresses, int index, const ColumnType& column,
               std::string_view memberName, std::string_view value, bool tableText, std::string_view typeName) {
  if (column.kind == ValueKind::Unknown) {
    engine::Log::error("unknown field type : " + column.name);
    return;
  }
  if (members.assign[index](addresses[index], column, value, tableText)) return;
  std::string message = "set property failed, TypeName: ";
  message.append(typeName).append("  FieldName : ").append(memberName).append("  Value : ").append(value);
  engine::Log::error(message);
}

void logUnknownMember(std::string_view memberName, std::string_view typeName) {
  std::string message = "unknown field name : ";
  message.append(memberName).append(" of ").append(typeName);
  engine::Log::warning(message);
}

void logMalformed(std::string_view tableName, const engine::Error& error) {
  std::string message(tableName);
  message.append(": ").append(error.message).append("; the record is skipped");
  engine::Log::error(message);
}

void logSurplus(std::string_view tableName, size_t line, size_t count) {
  std::string message(tableName);
  message.append(": line ")
      .append(std::to_string(line))
      .append(": ")
      .append(std::to_string(count))
      .append(count == 1 ? " field beyond the named columns ignored" : " fields beyond the named columns ignored");
  engine::Log::warning(message);
}

bool nextRecord(CsvReader& reader, std::vector<std::string>& fields, std::string_view tableName) {
  for (;;) {
    engine::Result<bool> read = reader.next(fields);
    // False here means the end of the text; an error is logged and the next record tried.
    if (read) return *read;
    logMalformed(tableName, read.error());
  }
}

}  // namespace halvorn::tables
