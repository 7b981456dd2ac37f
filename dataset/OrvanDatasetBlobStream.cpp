// OrvanBasDS, blob streams: reading and writing a blob field's value through the statement's blob
// stream, the null indicator kept in step, and the per-record cache of complete values; with the
// dataset's side of it (CreateBlobStream and the cache entries by field).
#include "dataset/OrvanDatasetBlobStream.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/OrvanBlob.h"
#include "core/OrvanSQL.h"
#include "core/OrvanSession.h"
#include "core/OrvanTypes.h"
#include "dataset/OrvanDSConsts.h"
#include "dataset/OrvanDataset.h"
#include "platform/db/DBConsts.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"

namespace orvan {

namespace {

TBlobField* AsBlobField(TField* Field) {
    auto* Blob = dynamic_cast<TBlobField*>(Field);
    if (!Blob) throw EInvalidCast("Invalid class typecast");
    return Blob;
}

TOrvanDataset* AsOrvanDataset(TDataSet* DataSet) {
    auto* Orvan = dynamic_cast<TOrvanDataset*>(DataSet);
    if (!Orvan) throw EInvalidCast("Invalid class typecast");
    return Orvan;
}

} // namespace

// ---- the dataset's side ----

std::unique_ptr<TStream> TOrvanDataset::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
    return std::make_unique<TOrvanDatasetBlobStream>(AsBlobField(Field), Mode);
}

int TOrvanDataset::BlobIndex(const TField* Field) const {
    int Index = 0;
    for (int I = 0; I < Fields().Count(); ++I) {
        const TField* F = Fields().Fields(I);
        if (F == Field) return Index;
        if (F->IsBlob()) ++Index;
    }
    return -1;
}

const TBytes* TOrvanDataset::GetBlobData(const TField* Field, TRecordBuffer Buffer) const {
    return CachedBlob(Buffer, BlobIndex(Field));
}

void TOrvanDataset::SetBlobData(const TField* Field, TRecordBuffer Buffer, TBytes Value) {
    if (!Buffer || Buffer != ActiveBuffer()) return;
    SetCachedBlob(Buffer, BlobIndex(Field), Value.empty() ? nullptr : std::make_unique<TBytes>(std::move(Value)));
}

// ---- the stream ----

TOrvanDatasetBlobStream::TOrvanDatasetBlobStream(TBlobField* Field, TBlobStreamMode Mode)
    : FField(Field), FMode(Mode) {
    FDataSet = AsOrvanDataset(Field->DataSet());
    FFieldNo = Field->FieldNo();
    FBuffer = FDataSet->GetActiveRecBuf();
    if (!FBuffer) return; // an empty result or a state without a record: an empty stream
    if (FDataSet->State() == dsFilter) DatabaseErrorFmt(_SOrvanNoFieldAccess, {Field->DisplayName()});
    if (!Field->Modified()) {
        if (Mode != bmRead) {
            FDataSet->SetBlobData(Field, FBuffer, TBytes());
            if (Field->ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, {Field->DisplayName()});
            if (FDataSet->State() != dsEdit && FDataSet->State() != dsInsert) DatabaseError(SNotEditing);
        } else {
            const TBytes* Entry = FDataSet->GetBlobData(Field, FBuffer);
            FCached = FDataSet->CacheBlobs() && FBuffer == FDataSet->ActiveBuffer() && (GetIsNull() || Entry);
        }
        if (!FCached && FDataSet->State() != dsCalcFields) FDataSet->UpdateCursorPos();
    }
    FBlob = FDataSet->OrvanSQL()->BlobManager().BlobByName(Field->FieldName());
    FOpened = true;
    if (Mode == bmWrite)
        Truncate();
    else
        Seek(0, soBeginning);
}

TOrvanDatasetBlobStream::~TOrvanDatasetBlobStream() {
    if (!FOpened || FMode == bmRead || !FBlob->IsDirty()) return;
    FField->SetModified(true);
    try {
        FDataSet->DataEvent(deFieldChange, reinterpret_cast<std::intptr_t>(FField));
    } catch (...) {
        OrvanApplicationHandleException(this);
    }
}

bool TOrvanDatasetBlobStream::GetIsNull() const {
    return FDataSet->OrvanSQL()->GetNullIndicator(FBuffer + FDataSet->NullsBufferOfs(), FFieldNo - 1);
}

void TOrvanDatasetBlobStream::SetIsNull(bool Value) {
    FDataSet->OrvanSQL()->PutNullIndicator(FBuffer + FDataSet->NullsBufferOfs(), FFieldNo - 1, Value);
}

bool TOrvanDatasetBlobStream::Translates() const {
    return FField->Transliterate() && FDataSet->OrvanSQL()->Session() != nullptr;
}

std::int64_t TOrvanDatasetBlobStream::Read(void* Buffer, std::int64_t Count) {
    if (!FOpened || Count <= 0) return 0;
    if (FCached) {
        const TBytes* Entry = FDataSet->GetBlobData(FField, FBuffer);
        const std::int64_t Length = Entry ? static_cast<std::int64_t>(Entry->size()) : 0;
        if (FCachePosition < 0 || FCachePosition >= Length) return 0;
        const std::int64_t N = std::min(Count, Length - FCachePosition);
        std::memcpy(Buffer, Entry->data() + FCachePosition, static_cast<std::size_t>(N));
        FCachePosition += N;
        return N;
    }
    // Gather the value only while every byte read so far has been gathered, in order from the first.
    const bool Gathering = FDataSet->CacheBlobs() && FBuffer == FDataSet->ActiveBuffer() && FMode == bmRead &&
                           !FField->Modified() && FCachePosition == FCacheSize;
    std::int64_t N = 0;
    if (!GetIsNull()) {
        // The value's size is asked once, before the first read: a driver may load the value to answer.
        if (Gathering && FValueSize < 0) FValueSize = FBlob->Size();
        N = FBlob->Read(Buffer, Count);
        if (N > 0 && !FNoted && FMode == bmRead && !FField->Modified() && !FBlob->IsDirty()) {
            FDataSet->NoteLongValueRead(FBuffer, FField, *FBlob);
            FNoted = true;
        }
        if (N > 0 && Translates()) {
            auto* Text = static_cast<char*>(Buffer);
            FDataSet->OrvanSQL()->Session()->TranslateChar(Text, Text, static_cast<int>(N), false);
        }
    }
    if (N <= 0) return 0;
    if (Gathering) {
        const auto* Bytes = static_cast<const std::uint8_t*>(Buffer);
        FBlobData.insert(FBlobData.end(), Bytes, Bytes + N);
        FCacheSize = FCachePosition + N;
        if (FCacheSize == FValueSize) {
            FDataSet->SetBlobData(FField, FBuffer, std::move(FBlobData));
            FBlobData = TBytes();
            FCached = true;
        }
    }
    FCachePosition += N;
    return N;
}

std::int64_t TOrvanDatasetBlobStream::Write(const void* Buffer, std::int64_t Count) {
    if (!FOpened || Count <= 0) return 0;
    std::int64_t N;
    if (Translates()) {
        // The hook converts in place: the caller's bytes are copied first (a hook that converts
        // nothing leaves them as they are).
        std::unique_ptr<char[]> Text(new char[static_cast<std::size_t>(Count)]);
        std::memcpy(Text.get(), Buffer, static_cast<std::size_t>(Count));
        FDataSet->OrvanSQL()->Session()->TranslateChar(Text.get(), Text.get(), static_cast<int>(Count), true);
        N = FBlob->Write(Text.get(), Count);
    } else {
        N = FBlob->Write(Buffer, Count);
    }
    SetIsNull(FBlob->IsNull());
    FDataSet->SetBlobData(FField, FBuffer, TBytes());
    return N;
}

std::int64_t TOrvanDatasetBlobStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
    if (!FOpened) return 0;
    if (FCached) {
        const TBytes* Entry = FDataSet->GetBlobData(FField, FBuffer);
        switch (Origin) {
        case soBeginning:
            FCachePosition = Offset;
            break;
        case soCurrent:
            FCachePosition += Offset;
            break;
        case soEnd:
            FCachePosition = (Entry ? static_cast<std::int64_t>(Entry->size()) : 0) + Offset;
            break;
        }
        return FCachePosition;
    }
    if (Origin == soEnd && GetIsNull()) return 0;
    const std::int64_t Position = FBlob->Seek(Offset, Origin);
    if (FCacheSize >= 0) {
        // A seek away from where gathering stands ends it for this stream (the entry must hold the
        // value's bytes in order from the first); the platform's size query (to the end and back)
        // does not.
        if (Origin != soEnd && Position != FCacheSize) {
            FBlobData.clear();
            FCacheSize = -1;
        } else {
            FCachePosition = Position;
        }
    }
    return Position;
}

void TOrvanDatasetBlobStream::Truncate() {
    if (!FOpened) return;
    FBlob->Truncate();
    SetIsNull(FBlob->IsNull());
    FDataSet->SetBlobData(FField, FBuffer, TBytes());
}

} // namespace orvan
