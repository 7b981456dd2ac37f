// Binding the client library's callbacks to sessions. The library passes only the SQLCA address to a
// callback, so each registration records (SQLCA, index) -> session here, and the C entry points that the
// library calls look the session up by the SQLCA they receive. Safe to use from any thread.
#pragma once

#include "asa/AsaApi.h"
#include "platform/rtl/Export.h"

namespace orvan {

class TAsaSession;

// The C callback the library is given for Index (0 start, 1 wait, 2 finish, 7 message, 8 connection
// dropped, 9 debug message); nullptr for other indices.
ORVAN_API TAsaCallback AsaCallbackFor(int Index);

// Binds Index of Sqlca to Session until AsaUnbindCallback. Binding an index again rebinds it.
ORVAN_API void AsaBindCallback(const Tsqlca* Sqlca, int Index, TAsaSession* Session);
// Releases the binding. When the callback is running on another thread at that moment, waits until it
// has returned, so that a session never receives a call after it released the binding.
ORVAN_API void AsaUnbindCallback(const Tsqlca* Sqlca, int Index);
// The session bound to Index of Sqlca, or nullptr.
ORVAN_API TAsaSession* AsaBoundSession(const Tsqlca* Sqlca, int Index);

} // namespace orvan
