#pragma once
// The framework's database exception and the two tables that turn its return
// code into a readable text.
//
// DB_EXCEPTION is what the database wrappers throw: the return code (an ODBC
// return code, or one of the framework's own codes 1001 to 1021) and the
// driver's text, owned by the exception. GetDbErrorText gives the fixed text
// for a code from the record sets' table or from the connection's twin,
// which differs in three rows; for code -1 both give the exception's own text.

#include <cstdint>
#include <string>

namespace VYN::WMFC {

class DB_EXCEPTION {
 public:
  DB_EXCEPTION(int32_t returnCode, std::string text) : m_nRetCode(returnCode), m_strError(std::move(text)) {}
  int32_t GetReturnCode() const { return m_nRetCode; }
  const std::string& GetErrorText() const { return m_strError; }

 private:
  int32_t m_nRetCode;
  std::string m_strError;
};

enum class DB_ERROR_TABLE { RECORD_SET, CONNECTION };

// The text for the exception's return code (read as a signed 16-bit value).
std::string GetDbErrorText(const DB_EXCEPTION& exception, DB_ERROR_TABLE table);
// The fixed text of a code; null for -1, whose text is the exception's own.
const char* GetDbErrorTableText(int16_t returnCode, DB_ERROR_TABLE table);

}  // namespace VYN::WMFC
