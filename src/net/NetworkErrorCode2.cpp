/*
 * Turns a connection error code into the fixed text that RaiseError puts in its log line.
 */
#include "net/NetworkErrorCode2.h"

namespace halvorn {

// Returns string literals, never null, so callers may append the result directly and need not free
// it.
const char* NetworkErrorCode2Name(NetworkErrorCode2 code) {
  switch (code) {
    case NetworkErrorCode2::None: return "None";
    case NetworkErrorCode2::ReceiveException: return "ReceiveException";
    case NetworkErrorCode2::ServerException: return "ServerException";
    case NetworkErrorCode2::ConnectException: return "ConnectException";
    case NetworkErrorCode2::ParseDataException: return "ParseDataException";
    case NetworkErrorCode2::RecvBufferOverflowException: return "RecvBufferOverflowException";
    case NetworkErrorCode2::NotValidDataException: return "NotValidDataException";
    case NetworkErrorCode2::SendDataException: return "SendDataException";
  }
  // Reached by a cast integer such as 8, since the switch has no default.
  return "Unknown";
}

}  // namespace halvorn
