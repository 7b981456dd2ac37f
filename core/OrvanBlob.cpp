// OrvanBase, blob streams: the growable value buffer with its dirty and NULL state, the UTF-16 to
// UTF-8 conversion of wide text, and the manager that owns a statement's streams.
#include "core/OrvanBlob.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/OrvanSQL.h"
#include "core/OrvanTypes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"

namespace orvan {

namespace {
// A blob's byte count is a 32-bit integer; nothing may grow it beyond that.
constexpr std::int64_t MaxBlobBytes = std::numeric_limits<std::int32_t>::max();

bool IsHighSurrogate(char16_t C) {
    return C >= 0xD800 && C <= 0xDBFF;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TOrvanBlobStream

TOrvanBlobStream::TOrvanBlobStream(TOrvanBlobManager* AManager, const String& AFieldName)
    : FFieldName(AFieldName) {
    if (AManager) AManager->AddBlob(this);
}

TOrvanBlobStream::~TOrvanBlobStream() {
    if (FManager) FManager->RemoveBlob(this);
}

bool TOrvanBlobStream::StoreBytes(const std::uint8_t* Bytes, std::size_t Count) {
    if (FBlobPos < 0) return false;
    const std::int64_t End = FBlobPos + static_cast<std::int64_t>(Count);
    if (FBlobPos > MaxBlobBytes || End > MaxBlobBytes) return false;
    // Sequential writing (position at the end) appends; a position past the end leaves a gap of
    // zero bytes, one inside the value overwrites. Either way the buffer covers End first.
    const std::int64_t NewSize = std::max<std::int64_t>(FBlobSize, End);
    if (NewSize > FBlobSize) {
        // Bytes of the buffer beyond the held value (a driver's terminator) are not part of it.
        FBlobBuf.resize(static_cast<std::size_t>(FBlobSize));
        FBlobBuf.resize(static_cast<std::size_t>(NewSize), 0);
        FBlobSize = static_cast<int>(NewSize);
    }
    FIsNull = FBlobBuf.empty();
    if (FBlobBuf.empty()) return false;
    if (Count > 0) std::memcpy(FBlobBuf.data() + FBlobPos, Bytes, Count);
    FBlobPos = End;
    FIsDirty = true;
    return true;
}

std::int64_t TOrvanBlobStream::Write(const void* Buffer, std::int64_t Count) {
    if (Count <= 0 || Buffer == nullptr) {
        // Nothing to store: an empty stream stays NULL and clean.
        FIsNull = FBlobBuf.empty();
        return 0;
    }
    if (!IsWideMemo()) {
        if (Count > MaxBlobBytes) return 0;
        return StoreBytes(static_cast<const std::uint8_t*>(Buffer), static_cast<std::size_t>(Count)) ? Count
                                                                                                     : 0;
    }
    // Wide text: whole 16-bit units only. The caller's buffer need not be aligned for char16_t.
    const std::int64_t Units = Count / 2;
    if (Units == 0) {
        FIsNull = FBlobBuf.empty();
        return 0;
    }
    if (Units > MaxBlobBytes) return 0;
    std::u16string Text;
    Text.reserve(static_cast<std::size_t>(Units) + 1);
    if (FPendingHigh != 0) Text.push_back(FPendingHigh);
    const std::size_t Start = Text.size();
    Text.resize(Start + static_cast<std::size_t>(Units));
    std::memcpy(Text.data() + Start, Buffer, static_cast<std::size_t>(Units) * 2);
    char16_t Pending = 0;
    if (IsHighSurrogate(Text.back())) {
        // The pair may be completed by the next write (a chunked copy); keep the half until then.
        Pending = Text.back();
        Text.pop_back();
    }
    const String Utf8 = Utf16ToUtf8(Text);
    if (Utf8.empty()) {
        // Only a pending half arrived: consumed, nothing stored yet.
        FPendingHigh = Pending;
        FIsNull = FBlobBuf.empty();
        if (Pending != 0) FIsDirty = true;
        return Pending != 0 ? Units * 2 : 0;
    }
    if (!StoreBytes(reinterpret_cast<const std::uint8_t*>(Utf8.data()), Utf8.size())) return 0;
    FPendingHigh = Pending;
    return Units * 2;
}

std::int64_t TOrvanBlobStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    switch (Origin) {
    case soBeginning:
        FBlobPos = Offset;
        break;
    case soCurrent:
        FBlobPos += Offset;
        break;
    case soEnd:
        FBlobPos = Offset + GetBlobSize();
        break;
    default:
        break;
    }
    return FBlobPos;
}

void TOrvanBlobStream::Truncate() {
    Clear();
    FIsDirty = true;
}

void TOrvanBlobStream::Clear() {
    TBytes().swap(FBlobBuf);
    FBlobSize = 0;
    FBlobPos = 0;
    FIsDirty = false;
    FIsNull = true;
    FPendingHigh = 0;
}

int TOrvanBlobStream::GetBlobSize() {
    if (!FIsDirty) return 0;
    if (IsWideMemo()) {
        const std::string_view Held(reinterpret_cast<const char*>(FBlobBuf.data()),
                                    static_cast<std::size_t>(FBlobSize));
        const std::size_t Units = Utf16Length(Held);
        return static_cast<int>(std::min<std::size_t>(Units * 2, MaxBlobBytes));
    }
    return FBlobSize;
}

bool TOrvanBlobStream::IsWideMemo() {
    return false;
}

int TOrvanBlobStream::FieldNo() const {
    if (!FManager || !FManager->SQL()) return -1;
    return FManager->SQL()->FieldDefs().IndexOf(FFieldName);
}

int TOrvanBlobStream::FieldExtType() const {
    if (!FManager || !FManager->SQL()) return -1;
    const TOrvanFieldDef* Def = FManager->SQL()->FieldDefs().FieldByName(FFieldName);
    return Def ? Def->ExtDataType() : -1;
}

void TOrvanBlobStream::SetBlobBuf(TBytes Buffer, int Size) {
    FBlobBuf = std::move(Buffer);
    const auto Held = static_cast<std::int64_t>(FBlobBuf.size());
    FBlobSize =
        static_cast<int>(Size < 0 ? std::min(Held, MaxBlobBytes) : std::min<std::int64_t>(Size, Held));
}

void TOrvanBlobStream::SetBlobSize(int Value) {
    FBlobSize =
        static_cast<int>(std::clamp<std::int64_t>(Value, 0, static_cast<std::int64_t>(FBlobBuf.size())));
}

// ---------------------------------------------------------------------------------------------
// TOrvanBlobManager

TOrvanBlobManager::~TOrvanBlobManager() {
    Clear();
}

void TOrvanBlobManager::AddBlob(TOrvanBlobStream* Value) {
    if (!Value || Value->FManager == this) return;
    if (Value->FManager) Value->FManager->RemoveBlob(Value);
    // Make room first: should the list fail to grow, nothing owns the stream twice.
    FItems.emplace_back();
    FItems.back().reset(Value);
    Value->FManager = this;
}

void TOrvanBlobManager::RemoveBlob(TOrvanBlobStream* Value) {
    auto It = std::find_if(FItems.begin(), FItems.end(), [Value](const auto& P) { return P.get() == Value; });
    if (It == FItems.end()) return;
    It->release(); // ownership goes back to the caller (usually the stream's own destructor)
    FItems.erase(It);
    Value->FManager = nullptr;
}

void TOrvanBlobManager::Clear() {
    while (!FItems.empty()) {
        std::unique_ptr<TOrvanBlobStream> Last = std::move(FItems.back());
        FItems.pop_back();
        if (Last) Last->FManager = nullptr;
    }
}

void TOrvanBlobManager::ClearBlobs() {
    for (auto& Item : FItems)
        Item->Clear();
}

TOrvanBlobStream* TOrvanBlobManager::GetBlob(Word Index) {
    if (Index >= FItems.size())
        throw EListError(Format("List index out of bounds (%d)", {static_cast<int>(Index)}));
    return BlobByName(FItems[Index]->FieldName());
}

TOrvanBlobStream* TOrvanBlobManager::Items(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FItems[static_cast<std::size_t>(Index)].get();
}

TOrvanBlobStream* TOrvanBlobManager::BlobByName(const String& Value) {
    for (auto& Item : FItems)
        if (AnsiSameText(Item->FieldName(), Value)) return Item.get();
    const String Msg = Format(_ORVAN_ERR_BLOB_REQUIRED, {Value});
    if (FSQL) FSQL->RaiseLastError(EOrvanExceptionClass(), Msg, 0);
    throw EOrvanException(Msg, 0);
}

} // namespace orvan
