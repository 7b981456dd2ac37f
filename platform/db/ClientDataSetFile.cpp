// The client dataset file: field descriptions, records with their original values, deleted records
// and the change log, versioned and closed by a CRC-32, so that a damaged or cut file is refused
// whole instead of being read in part. The layout is documented in platform/db/README.md.
#include <array>
#include <bit>
#include <cstring>
#include <cstdio>
#include <unistd.h>

#include "platform/db/ClientDataSet.h"
#include "platform/db/DBConsts.h"

namespace orvan {

// Put and Get copy values in the machine's own byte order, so a big-endian build would write files
// that no other build could read; it is stopped here instead.
static_assert(std::endian::native == std::endian::little, "the client dataset file is written little-endian");

namespace {

// Eight characters with no terminating zero, so sizeof Magic is exactly the length of the
// signature in the file.
constexpr char Magic[8] = {'O', 'r', 'v', 'D', 's', 'e', 't', '\n'};
// LoadFromStream accepts this number and no other. A change to the layout needs a new number, or
// files in the old layout would pass the check and be parsed wrongly.
constexpr std::uint32_t FileVersion = 1;

// The usual reflected CRC-32, one table lookup per byte, with all bits inverted at the start and
// at the end. The ASCII digits 123456789 give 0xCBF43926 and empty data gives 0.
std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Size) {
    static const auto Table = [] {
        std::array<std::uint32_t, 256> T{};
        for (std::uint32_t I = 0; I < 256; ++I) {
            std::uint32_t C = I;
            // Runs the eight bit steps for one byte value in advance. Entry 128, for example, is
            // shifted down to 1 in seven steps, and the eighth turns it into 0xEDB88320.
            for (int K = 0; K < 8; ++K)
                C = (C & 1) ? 0xEDB88320u ^ (C >> 1) : C >> 1;
            T[I] = C;
        }
        return T;
    }();
    std::uint32_t C = 0xFFFFFFFFu;
    for (std::size_t I = 0; I < Size; ++I)
        C = Table[(C ^ Data[I]) & 0xFF] ^ (C >> 8);
    return C ^ 0xFFFFFFFFu;
}

// T is the width in the file, so callers spell it out instead of letting it follow the argument:
// an enum or a size_t would otherwise set the layout by its own size. Each Put<T> needs a Get<T>
// of the same width at the same place in the loader.
template <class T> void Put(TBytes& Out, T Value) {
    std::uint8_t B[sizeof(T)];
    std::memcpy(B, &Value, sizeof(T));
    Out.insert(Out.end(), B, B + sizeof(T));
}

void PutBytes(TBytes& Out, const void* Data, std::size_t Size) {
    const auto* P = static_cast<const std::uint8_t*>(Data);
    Out.insert(Out.end(), P, P + Size);
}

} // namespace

// Reads a file's bytes front to back; any read past the end or any value out of its range is the
// file's damage, reported with what was being read.
class TClientFileCursor {
public:
    // Data is held by reference and must outlive the cursor. End may lie before the end of Data,
    // which is how the loader keeps the checksum out of reach.
    TClientFileCursor(const TBytes& Data, std::size_t End, String Name) : FData(Data), FEnd(End), FName(std::move(Name)) {}
    [[noreturn]] void Fail(const String& What) const { DatabaseErrorFmt(SBadClientFile, {FName, What}); }
    // FPos never passes FEnd, so the subtraction cannot wrap, while adding the size to FPos could
    // overflow. The value is copied out because its position in the file need not be aligned for
    // T.
    template <class T> T Get(const char* What) {
        if (FEnd - FPos < sizeof(T))
            Fail(String("truncated at ") + What);
        T Value;
        std::memcpy(&Value, FData.data() + FPos, sizeof(T));
        FPos += sizeof(T);
        return Value;
    }
    // Returns a pointer into the file's bytes, not a copy, so callers must use or copy the data
    // while the buffer lives. A size of 0 is accepted, even at the end.
    const std::uint8_t* Take(std::size_t Size, const char* What) {
        if (FEnd - FPos < Size)
            Fail(String("truncated at ") + What);
        const std::uint8_t* P = FData.data() + FPos;
        FPos += Size;
        return P;
    }
    // A count of items of at least MinSize bytes each: never more than the rest of the file holds.
    std::uint32_t Count(std::size_t MinSize, const char* What) {
        // Dividing the remaining bytes avoids the overflow that multiplying N could cause. With
        // 100 bytes left and items of at least 14, a count of 7 passes and 8 fails, before any
        // loop or allocation relies on it. With MinSize 1 the count doubles as a checked byte
        // length.
        auto N = Get<std::uint32_t>(What);
        if (MinSize > 0 && N > (FEnd - FPos) / MinSize)
            Fail(String("impossible count of ") + What);
        return N;
    }
    bool AtEnd() const { return FPos == FEnd; }

private:
    const TBytes& FData;
    std::size_t FEnd;
    std::size_t FPos = 0;
    String FName;
};

// Per field: a presence byte, then the value: fixed-size kinds as their field buffer (little-endian),
// strings as a 32-bit length and the bytes (UTF-16 units for wide strings), var bytes as a 16-bit
// length and the bytes, blobs as a 32-bit length and the content.
void TClientDataSet::WriteValues(TBytes& Out, const TBytes& Data) const {
    // Values carry neither name nor type in the file: their place in FPacketFields is all that
    // identifies them, so ReadValues must walk the same list in the same order.
    for (std::size_t I = 0; I < FPacketFields.size(); ++I) {
        const TPacketField& F = FPacketFields[I];
        const std::uint8_t* Slot = Data.data() + FOffsets[I];
        // Any nonzero marker in the buffer is written as 1, since ReadValues refuses anything
        // above 1.
        Put<std::uint8_t>(Out, Slot[0] ? 1 : 0);
        if (!Slot[0])
            continue;
        const std::uint8_t* D = Slot + 1;
        switch (F.DataType) {
        case ftString:
        case ftFixedChar: {
            // A string that fills its field need not end in a zero, so the search stops at F.Size.
            // The value abc in a field of size 10 takes 8 bytes in all: the presence byte, a
            // 4-byte length and 3 characters.
            std::size_t N = strnlen(reinterpret_cast<const char*>(D), static_cast<std::size_t>(F.Size));
            Put<std::uint32_t>(Out, static_cast<std::uint32_t>(N));
            PutBytes(Out, D, N);
            break;
        }
        case ftWideString:
        case ftFixedWideChar: {
            std::size_t N = 0;
            // The string ends at a unit whose two bytes are both zero. Testing single bytes would
            // cut it at the first Latin letter, as A is stored as 41 00. N counts units, so the
            // bytes written are 2 * N.
            while (N < static_cast<std::size_t>(F.Size) && (D[2 * N] | D[2 * N + 1]) != 0)
                ++N;
            Put<std::uint32_t>(Out, static_cast<std::uint32_t>(N));
            PutBytes(Out, D, 2 * N);
            break;
        }
        case ftVarBytes: {
            std::uint16_t N;
            std::memcpy(&N, D, 2);
            // Limits a stored length to the field's size, so that the copy stays inside the slot
            // and ReadValues does not refuse the result.
            N = static_cast<std::uint16_t>(std::min<int>(N, F.Size));
            Put<std::uint16_t>(Out, N);
            PutBytes(Out, D + 2, N);
            break;
        }
        default:
            if (IsBlobType(F.DataType)) {
                std::int32_t Handle;
                std::memcpy(&Handle, D, 4);
                // The slot holds an index into FBlobs, which means nothing outside this dataset,
                // so the content itself is written. An index out of range is written as length 0
                // and comes back as NULL.
                const TBytes* Content = Handle >= 0 && static_cast<std::size_t>(Handle) < FBlobs->size()
                                            ? &(*FBlobs)[static_cast<std::size_t>(Handle)]
                                            : nullptr;
                Put<std::uint32_t>(Out, Content ? static_cast<std::uint32_t>(Content->size()) : 0);
                if (Content && !Content->empty())
                    PutBytes(Out, Content->data(), Content->size());
            } else {
                // No length is written here: ReadValues gets the same size from SlotSize, so a
                // change in what SlotSize returns for a type also changes the file layout.
                PutBytes(Out, D, static_cast<std::size_t>(SlotSize(F.DataType, F.Size, F.Name)));
            }
            break;
        }
    }
}

void TClientDataSet::ReadValues(TClientFileCursor& In, TBytes& Data) {
    // The zero fill makes each field NULL until its value is read, and it supplies the terminator
    // for strings shorter than their field, because only their characters are copied.
    Data.assign(static_cast<std::size_t>(FDataSize), 0);
    for (std::size_t I = 0; I < FPacketFields.size(); ++I) {
        const TPacketField& F = FPacketFields[I];
        std::uint8_t* Slot = Data.data() + FOffsets[I];
        auto Present = In.Get<std::uint8_t>("a value");
        if (Present > 1)
            In.Fail("bad value marker");
        if (!Present)
            continue;
        std::uint8_t* D = Slot + 1;
        switch (F.DataType) {
        case ftString:
        case ftFixedChar: {
            auto N = In.Get<std::uint32_t>("a string length");
            if (N > static_cast<std::uint32_t>(F.Size))
                In.Fail("string longer than its field");
            const std::uint8_t* P = In.Take(N, "a string");
            // WriteValues stops at the first zero byte, so a string with one inside would be cut
            // short on the next save.
            if (std::memchr(P, 0, N))
                In.Fail("string with a zero byte");
            std::memcpy(D, P, N);
            break;
        }
        case ftWideString:
        case ftFixedWideChar: {
            auto N = In.Get<std::uint32_t>("a string length");
            if (N > static_cast<std::uint32_t>(F.Size))
                In.Fail("string longer than its field");
            std::memcpy(D, In.Take(2 * static_cast<std::size_t>(N), "a string"), 2 * static_cast<std::size_t>(N));
            break;
        }
        case ftVarBytes: {
            auto N = In.Get<std::uint16_t>("a byte count");
            if (N > F.Size)
                In.Fail("bytes longer than their field");
            std::memcpy(D, &N, 2);
            std::memcpy(D + 2, In.Take(N, "bytes"), N);
            break;
        }
        default:
            if (IsBlobType(F.DataType)) {
                auto N = In.Count(1, "a blob");
                const std::uint8_t* P = In.Take(N, "a blob");
                if (N == 0)
                    continue; // an empty blob is NULL
                // Each blob that is not empty gets a new entry and its index as the handle, the
                // third one 2. Content that a record's current and original values shared when
                // saved is therefore held twice after loading.
                FBlobs->emplace_back(P, P + N);
                auto Handle = static_cast<std::int32_t>(FBlobs->size() - 1);
                std::memcpy(D, &Handle, 4);
            } else {
                auto N = static_cast<std::size_t>(SlotSize(F.DataType, F.Size, F.Name));
                std::memcpy(D, In.Take(N, "a value"), N);
            }
            break;
        }
        // Reached only when a value has been stored; an absent value or an empty blob leaves
        // through continue and keeps the marker at 0.
        Slot[0] = 1;
    }
}

void TClientDataSet::SaveToStream(TStream& Stream) {
    CheckActive();
    CheckBrowseMode();
    // The whole file is built in memory because the checksum covers all of it. Stream gets a
    // single write at the end, so an error while gathering leaves it untouched.
    TBytes Out;
    PutBytes(Out, Magic, sizeof Magic);
    Put<std::uint32_t>(Out, FileVersion);
    Put<std::uint32_t>(Out, static_cast<std::uint32_t>(FPacketFields.size()));
    for (const TPacketField& F : FPacketFields) {
        // The flags of the fields as they are now, so that a loaded client resolves as this one.
        TProviderFlags Flags = F.ProviderFlags;
        if (TField* Field = FindField(F.Name))
            Flags = Field->ProviderFlags();
        Put<std::uint32_t>(Out, static_cast<std::uint32_t>(F.Name.size()));
        PutBytes(Out, F.Name.data(), F.Name.size());
        // The enum's ordinal goes into the file, so inserting or reordering members of TFieldType
        // would change what existing files mean.
        Put<std::uint8_t>(Out, F.DataType);
        Put<std::int32_t>(Out, F.Size);
        Put<std::int32_t>(Out, F.Precision);
        Put<std::uint8_t>(Out, static_cast<std::uint8_t>((F.Required ? 1 : 0) | (F.ReadOnly ? 2 : 0)));
        std::uint8_t Bits = 0;
        // Each flag's bit is its ordinal in TProviderFlag: pfInUpdate with pfInKey gives 1 + 4 =
        // 5. Reordering that enum would break existing files.
        for (TProviderFlag P : {pfInUpdate, pfInWhere, pfInKey, pfHidden})
            if (Flags.Contains(P))
                Bits |= static_cast<std::uint8_t>(1u << P);
        Put<std::uint8_t>(Out, Bits);
    }
    // Both counters come before the records because the loader checks each record's id and change
    // number against them.
    Put<std::int32_t>(Out, FNextId);
    Put<std::int64_t>(Out, FNextSeq);
    // The status is written ahead of the values, since it alone tells the reader whether a second
    // set, the original values, follows.
    auto PutRow = [&](const TRow& Row) {
        Put<std::int32_t>(Out, Row.Id);
        Put<std::uint8_t>(Out, Row.Status);
        Put<std::int64_t>(Out, Row.Seq);
        WriteValues(Out, Row.Data);
        if (Row.Status == usModified || Row.Status == usDeleted)
            WriteValues(Out, Row.Original);
    };
    Put<std::uint32_t>(Out, static_cast<std::uint32_t>(FRows.size()));
    for (const TRow& Row : FRows)
        PutRow(Row);
    Put<std::uint32_t>(Out, static_cast<std::uint32_t>(FDeleted.size()));
    for (const TRow& Row : FDeleted)
        PutRow(Row);
    Put<std::uint32_t>(Out, static_cast<std::uint32_t>(FLog.size()));
    for (const TLogEntry& E : FLog) {
        Put<std::uint8_t>(Out, E.Kind);
        Put<std::int32_t>(Out, E.RowId);
        Put<std::uint8_t>(Out, E.StatusBefore);
        Put<std::int64_t>(Out, E.SeqBefore);
        Put<std::int32_t>(Out, E.Index);
        // An empty buffer means that the change has no earlier values. The byte records this, so
        // the reader need not work it out from the kind of change.
        Put<std::uint8_t>(Out, E.Before.empty() ? 0 : 1);
        if (!E.Before.empty())
            WriteValues(Out, E.Before);
        Put<std::uint8_t>(Out, E.OriginalBefore.empty() ? 0 : 1);
        if (!E.OriginalBefore.empty())
            WriteValues(Out, E.OriginalBefore);
    }
    // The checksum is computed before Put adds to Out, so it covers everything from the signature
    // on but not itself.
    Put<std::uint32_t>(Out, Crc32(Out.data(), Out.size()));
    Stream.WriteBuffer(Out.data(), static_cast<std::int64_t>(Out.size()));
}

void TClientDataSet::LoadFromStream(TStream& Stream, const String& Name) {
    Close();
    // Takes everything from the current position to the end. The last four bytes are read as the
    // checksum, so nothing may follow the dataset in the stream. A position beyond the end gives
    // an empty buffer, refused below.
    TBytes In(static_cast<std::size_t>(std::max<std::int64_t>(0, Stream.Size() - Stream.Position())));
    if (!In.empty())
        Stream.ReadBuffer(In.data(), static_cast<std::int64_t>(In.size()));
    auto Fail = [&](const String& What) { DatabaseErrorFmt(SBadClientFile, {Name, What}, this); };
    // Sixteen bytes are the least the fixed reads below need: 8 of signature, 4 of version and 4
    // of checksum. It also keeps In.size() - 4 from wrapping.
    if (In.size() < sizeof Magic + 8 || std::memcmp(In.data(), Magic, sizeof Magic) != 0)
        Fail("no client dataset header");
    std::uint32_t Version;
    std::memcpy(&Version, In.data() + sizeof Magic, 4);
    // Tested before the checksum, so that a file of another version is reported as such and not as
    // damaged.
    if (Version != FileVersion)
        DatabaseErrorFmt(SClientFileVersion, {Name, static_cast<int>(Version)}, this);
    std::uint32_t Stored;
    std::memcpy(&Stored, In.data() + In.size() - 4, 4);
    if (Crc32(In.data(), In.size() - 4) != Stored)
        Fail("checksum mismatch");

    // The cursor ends where the checksum begins, and the 12 header bytes checked above are
    // skipped.
    TClientFileCursor C(In, In.size() - 4, Name);
    C.Take(sizeof Magic + 4, "the header");
    std::vector<TPacketField> Fields;
    std::uint32_t FieldCount = C.Count(14, "fields");
    if (FieldCount == 0)
        Fail("no fields");
    for (std::uint32_t I = 0; I < FieldCount; ++I) {
        TPacketField F;
        auto Length = C.Count(1, "a field name");
        const std::uint8_t* P = C.Take(Length, "a field name");
        F.Name.assign(reinterpret_cast<const char*>(P), Length);
        auto Type = C.Get<std::uint8_t>("a field type");
        // Checked before the cast to the enum. The upper bound relies on ftWideMemo staying the
        // last member of TFieldType.
        if (Type > ftWideMemo || Type == ftUnknown)
            Fail("unknown field type");
        F.DataType = static_cast<TFieldType>(Type);
        F.Size = C.Get<std::int32_t>("a field size");
        F.Precision = C.Get<std::int32_t>("a field precision");
        // A negative size would turn into a huge one in the unsigned comparisons of ReadValues.
        // The largest size accepted is 1,048,576.
        if (F.Size < 0 || F.Size > 1 << 20 || F.Precision < 0 || F.Name.empty())
            Fail("bad field description");
        auto Attributes = C.Get<std::uint8_t>("field attributes");
        F.Required = (Attributes & 1) != 0;
        F.ReadOnly = (Attributes & 2) != 0;
        auto Bits = C.Get<std::uint8_t>("provider flags");
        for (TProviderFlag Flag : {pfInUpdate, pfInWhere, pfInKey, pfHidden})
            if (Bits & (1u << Flag))
                F.ProviderFlags.Include(Flag);
        Fields.push_back(std::move(F));
    }
    // A layout that LayOut rejects with a database error is reported as a fault of the file, and
    // the field list is emptied so that the refused description does not stay behind.
    try {
        FPacketFields = Fields;
        LayOut();
    } catch (const EDatabaseError& E) {
        FPacketFields.clear();
        Fail(E.Message());
    }
    FRows.clear();
    FDeleted.clear();
    FLog.clear();
    // A new vector instead of a cleared one: anyone still sharing the old one keeps its contents,
    // while handles here start again at 0.
    FBlobs = std::make_shared<std::vector<TBytes>>();
    FIndexValid = false;
    try {
        FNextId = C.Get<std::int32_t>("the next record id");
        FNextSeq = C.Get<std::int64_t>("the next change number");
        // One set of ids for both record lists, so an id cannot be repeated within a list or
        // appear as both live and deleted. Only the key matters.
        std::unordered_map<int, int> Seen;
        auto GetRow = [&](bool Deleted) {
            TRow Row;
            Row.Id = C.Get<std::int32_t>("a record id");
            auto Status = C.Get<std::uint8_t>("a record status");
            if (Status > usDeleted || (Status == usDeleted) != Deleted)
                C.Fail("bad record status");
            Row.Status = static_cast<TUpdateStatus>(Status);
            Row.Seq = C.Get<std::int64_t>("a change number");
            // With FNextId at 5, ids 1 to 4 are valid; a higher one could clash with an id given
            // out later. The insertion into Seen comes last, so only an id that passed the range
            // checks is entered.
            if (Row.Id <= 0 || Row.Id >= FNextId || Row.Seq < 0 || Row.Seq >= FNextSeq || !Seen.emplace(Row.Id, 0).second)
                C.Fail("bad record id");
            ReadValues(C, Row.Data);
            if (Row.Status == usModified || Row.Status == usDeleted)
                ReadValues(C, Row.Original);
            return Row;
        };
        // The smallest record is 14 bytes: id 4, status 1, change number 8 and one presence byte,
        // as there is at least one field.
        std::uint32_t N = C.Count(14, "records");
        for (std::uint32_t I = 0; I < N; ++I)
            FRows.push_back(GetRow(false));
        N = C.Count(14, "deleted records");
        for (std::uint32_t I = 0; I < N; ++I)
            FDeleted.push_back(GetRow(true));
        // A change without values takes exactly 20 bytes: 1 + 4 + 1 + 8 + 4 and the two presence
        // bytes.
        N = C.Count(20, "changes");
        for (std::uint32_t I = 0; I < N; ++I) {
            TLogEntry E;
            auto Kind = C.Get<std::uint8_t>("a change kind");
            if (Kind > lkDelete)
                C.Fail("bad change kind");
            E.Kind = static_cast<TLogKind>(Kind);
            E.RowId = C.Get<std::int32_t>("a change's record");
            auto Status = C.Get<std::uint8_t>("a change's status");
            if (Status >= usDeleted)
                C.Fail("bad change status");
            E.StatusBefore = static_cast<TUpdateStatus>(Status);
            E.SeqBefore = C.Get<std::int64_t>("a change number");
            E.Index = C.Get<std::int32_t>("a change's position");
            if (E.RowId <= 0 || E.RowId >= FNextId || E.Index < 0)
                C.Fail("bad change");
            auto HasBefore = C.Get<std::uint8_t>("a change's values");
            // An insert must come without earlier values, and every other kind must have them.
            if (HasBefore > 1 || (HasBefore == 0) != (E.Kind == lkInsert))
                C.Fail("bad change values");
            if (HasBefore)
                ReadValues(C, E.Before);
            auto HasOriginal = C.Get<std::uint8_t>("a change's original values");
            // Deleting a record that was already modified must bring its original values, because
            // a modified record has to have them. For other changes they are optional.
            if (HasOriginal > 1 || (E.Kind == lkDelete && Status == usModified && !HasOriginal))
                C.Fail("bad change values");
            if (HasOriginal)
                ReadValues(C, E.OriginalBefore);
            FLog.push_back(std::move(E));
        }
        if (!C.AtEnd())
            C.Fail("data after the end");
    } catch (...) {
        // Catches everything, running out of memory included, so that records read before the
        // failure are not left as a partial dataset. The exception then goes on unchanged.
        FRows.clear();
        FDeleted.clear();
        FLog.clear();
        FPacketFields.clear();
        FHasData = false;
        throw;
    }
    // Set only once the whole file has been accepted. Open stands outside the try block, so an
    // error there does not discard the loaded records.
    FHasData = true;
    Open();
}

void TClientDataSet::SaveToFile(const String& FileName) {
    // Written beside the file and renamed over it: a failure on the way leaves the old file whole.
    String Temp = FileName + ".tmp";
    {
        // The inner block ends the stream's life before the rename below.
        TFileStream Stream(Temp, fmCreate);
        SaveToStream(Stream);
        // Forces the data to disk before the rename; otherwise a power failure could leave the
        // final name on a file whose contents never arrived.
        if (::fsync(Stream.Handle()) != 0) {
            std::remove(Temp.c_str());
            DatabaseErrorFmt(SBadClientFile, {FileName, "cannot be written"}, this);
        }
    }
    // The temporary name differs only by its suffix, so both files are in one directory and POSIX
    // rename replaces the old one in a single step.
    if (std::rename(Temp.c_str(), FileName.c_str()) != 0) {
        std::remove(Temp.c_str());
        DatabaseErrorFmt(SBadClientFile, {FileName, "cannot be written"}, this);
    }
}

void TClientDataSet::LoadFromFile(const String& FileName) {
    // The file is opened before LoadFromStream closes the dataset, so an error in opening it
    // leaves the current data as it was.
    TFileStream Stream(FileName, fmOpenRead);
    LoadFromStream(Stream, FileName);
}

} // namespace orvan
