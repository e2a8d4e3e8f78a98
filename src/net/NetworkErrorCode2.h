#pragma once
// Error codes a connection hands to its owner's OnError, and that the scripts receive.
#include <cstdint>

namespace halvorn {

enum class NetworkErrorCode2 : int32_t {
  None = 0,
  ReceiveException = 1,             // kept for the scripts; the receive loop closes instead
  ServerException = 2,              // a frame with a non-zero result byte or an undecodable envelope
  ConnectException = 3,             // resolving, creating the socket or connecting failed
  ParseDataException = 4,           // the handler claimed more bytes than were held
  RecvBufferOverflowException = 5,  // a frame that cannot fit the receive buffer
  NotValidDataException = 6,        // a frame whose length field is below the trailer size
  SendDataException = 7,            // no socket, or the socket write failed
};

// "None", "ServerException", ...; "Unknown" for a value outside the list.
const char* NetworkErrorCode2Name(NetworkErrorCode2 code);

}  // namespace halvorn
