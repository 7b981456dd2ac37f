// TAsaSession: the handlers behind the client library's callbacks. Each runs for exactly the session
// that registered the callback (AsaCallbacks.cpp finds it by SQLCA) and turns the call into an event.
#include "asa/AsaSession.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/CodePages.h"

namespace orvan {

void TAsaSession::DoServerStart() {
    if (!IsDestroying() && FOnServerStart) FOnServerStart(this);
}

void TAsaSession::DoServerFinish() {
    if (!IsDestroying() && FOnServerFinish) FOnServerFinish(this);
}

void TAsaSession::DoServerWait(Tsqlca* Sqlca) {
    if (IsDestroying() || !FOnServerWait) return;
    bool AbortRequest = false;
    FOnServerWait(this, AbortRequest);
    if (AbortRequest) db_cancel_request(Sqlca);
}

void TAsaSession::DoServerMessage(int MessageType, std::int32_t MessageCode, std::uint16_t Length,
                                  const char* Text) {
    if (IsDestroying() || !FOnServerMessage) return;
    constexpr std::size_t MaxLength = 32766;
    std::size_t Count = std::min<std::size_t>(Length, MaxLength);
    if (!Text)
        Count = 0;
    else
        Count = strnlen(Text, Count); // the text may end before the length the library gives
    static const TServerMessageType Types[] = {smtInfo, smtWarning, smtAction, smtStatus};
    const int Type = MessageType & 0xFFFF;
    const TServerMessageType Mapped = Type >= 0 && Type < 4 ? Types[Type] : smtUnknown;
    FOnServerMessage(this, Mapped, MessageCode,
                     MaskSecrets(AnsiToUtf8(std::string_view(Text ? Text : "", Count))));
}

void TAsaSession::DoConnectionDropped() {
    if (!IsDestroying() && FOnConnectionDropped) FOnConnectionDropped(this);
}

void TAsaSession::DoDebugMessage(const char* Text) {
    if (IsDestroying() || !FOnDebugMessage || !Text) return;
    const String Message = MaskSecrets(AnsiToUtf8(Text));
    // One event per line: each run of line-break characters ends a line; a text that starts with a
    // break reports an empty first line, and a final break adds no empty line.
    const auto IsBreak = [](char C) { return C == '\r' || C == '\n'; };
    std::size_t Pos = 0;
    while (Pos < Message.size()) {
        const std::size_t Start = Pos;
        while (Pos < Message.size() && !IsBreak(Message[Pos]))
            ++Pos;
        FOnDebugMessage(this, Message.substr(Start, Pos - Start));
        while (Pos < Message.size() && IsBreak(Message[Pos]))
            ++Pos;
    }
}

} // namespace orvan
