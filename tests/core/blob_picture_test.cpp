// Pictures through blob columns: every graphic format round-trips unchanged, loading takes exactly
// one image and rejects bytes of another kind, and the statement's picture transfers check their
// arguments in the documented order.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/OrvanPicture.h"
#include "core/OrvanSQL.h"
#include "platform/rtl/Streams.h"
#include "sql_TestDriver.h"

using namespace orvan;
using namespace stmttest;

namespace {

// Builds small image files byte by byte and sends them through the picture classes and through a
// blob column of a test statement. Put16 and Put32 write the low byte first, as these formats
// require, and one builder per format uses them to lay out headers and data. Formats() pairs the
// files with the pixel sizes they should report, for the tests that loop over all formats. The
// rejection test starts from the same files and damages or shortens them, so a change to a
// builder's layout also shifts the byte positions used there.
void Put16(TBytes& B, std::uint16_t V) {
    B.push_back(static_cast<std::uint8_t>(V));
    B.push_back(static_cast<std::uint8_t>(V >> 8));
}
// Shifts by 0, 8, 16 and 24 bits: 0x464D4520 is written as 20 45 4D 46, the text " EMF".
void Put32(TBytes& B, std::uint32_t V) {
    for (int I = 0; I < 4; ++I)
        B.push_back(static_cast<std::uint8_t>(V >> (8 * I)));
}

// A 4 x 2 bitmap of 8 bits per pixel with a four-colour palette and an info header.
TBytes Bitmap8() {
    TBytes B = {'B', 'M'};
    // File header, info header and four palette entries of 4 bytes: 14 + 40 + 16 = 70. Two rows of
    // 4 one-byte pixels make the total 78; a row of 4 bytes needs no padding.
    const std::uint32_t Offset = 14 + 40 + 4 * 4;
    const std::uint32_t Total = Offset + 4 * 2;
    Put32(B, Total);
    Put32(B, 0);
    Put32(B, Offset);
    Put32(B, 40);
    Put32(B, 4);
    Put32(B, 2);
    Put16(B, 1);
    Put16(B, 8);
    Put32(B, 0);
    Put32(B, 8);
    Put32(B, 2835);
    Put32(B, 2835);
    Put32(B, 4);
    Put32(B, 0);
    for (std::uint32_t C : {0x000000u, 0xFF0000u, 0x00FF00u, 0x0000FFu})
        Put32(B, C);
    for (std::uint8_t P : {0, 1, 2, 3, 3, 2, 1, 0})
        B.push_back(P);
    return B;
}

// A bitmap with the old 12-byte core header, 24 bits, 1 x 1.
TBytes BitmapCore() {
    TBytes B = {'B', 'M'};
    Put32(B, 14 + 12 + 4);
    Put32(B, 0);
    Put32(B, 14 + 12);
    Put32(B, 12);
    // The core header stores width and height in 16 bits, where the info header uses 32. Its
    // length is 4 + 4 * 2 = 12 bytes.
    Put16(B, 1);
    Put16(B, 1);
    Put16(B, 1);
    Put16(B, 24);
    // One pixel takes three bytes; the fourth pads the row to a multiple of 4.
    for (std::uint8_t P : {0x10, 0x20, 0x30, 0x00})
        B.push_back(P);
    return B;
}

// An icon file with two images (the payloads are opaque to the format's container).
TBytes Icon() {
    TBytes B;
    Put16(B, 0);
    Put16(B, 1);
    Put16(B, 2);
    // The images start behind the 6-byte header and two directory entries of 16 bytes, at 38. The
    // second follows at 38 + 40 = 78, and the file ends at 102.
    const std::uint32_t First = 6 + 2 * 16;
    const std::uint32_t Sizes[] = {40, 24};
    const std::uint8_t Dims[] = {16, 0}; // 0 stands for 256
    std::uint32_t Offset = First;
    for (int I = 0; I < 2; ++I) {
        B.push_back(Dims[I]);
        B.push_back(Dims[I]);
        B.push_back(0);
        B.push_back(0);
        Put16(B, 1);
        Put16(B, 32);
        Put32(B, Sizes[I]);
        Put32(B, Offset);
        Offset += Sizes[I];
    }
    // Offset has moved past the last image by now, so this fills both payloads.
    for (std::uint32_t I = First; I < Offset; ++I)
        B.push_back(static_cast<std::uint8_t>(I * 13));
    return B;
}

// An enhanced metafile: the header record and the end-of-file record.
TBytes Emf() {
    TBytes B;
    Put32(B, 1);  // EMR_HEADER
    Put32(B, 88); // record size
    // The bounds are inclusive, so 0 to 99 and 0 to 49 mean 100 x 50 pixels. The frame agrees with
    // the device size further down: 26.46 mm * 1920 / 508 is about 100, and 13.23 mm * 1080 / 286
    // about 50.
    for (std::int32_t V : {0, 0, 99, 49})
        Put32(B, static_cast<std::uint32_t>(V)); // bounds
    for (std::int32_t V : {0, 0, 2646, 1323})
        Put32(B, static_cast<std::uint32_t>(V)); // frame, 0.01 mm
    Put32(B, 0x464D4520);
    Put32(B, 0x10000);
    Put32(B, 88 + 20); // file size
    Put32(B, 2);       // records
    Put16(B, 1);
    Put16(B, 0);
    Put32(B, 0);
    Put32(B, 0);
    Put32(B, 0);
    for (std::int32_t V : {1920, 1080, 508, 286})
        Put32(B, static_cast<std::uint32_t>(V));
    // Guards the hand-written layout against a lost or extra field. It can't be an ASSERT, which
    // needs a function returning void.
    EXPECT_EQ(B.size(), 88u);
    Put32(B, 14); // EMR_EOF
    Put32(B, 20);
    Put32(B, 0);
    Put32(B, 16);
    Put32(B, 20);
    return B;
}

// A Windows metafile with its placeable header: 2 x 1 inches at 1440 units per inch.
TBytes Wmf() {
    TBytes B;
    Put32(B, 0x9AC6CDD7);
    Put16(B, 0);
    // 2880 x 1440 units at 1440 per inch are 2 x 1 inches, which is 192 x 96 pixels at 96 per
    // inch, the size Formats() expects.
    for (std::int16_t V : {0, 0, 2880, 1440})
        Put16(B, static_cast<std::uint16_t>(V));
    Put16(B, 1440);
    Put32(B, 0);
    Put16(B, 0x1234); // checksum (not checked)
    Put16(B, 1);      // memory metafile
    Put16(B, 9);
    Put16(B, 0x300);
    Put32(B, 9 + 3); // words: header and the end record
    Put16(B, 0);
    Put32(B, 3);
    Put16(B, 0);
    Put32(B, 3); // META_EOF record: 3 words, function 0
    Put16(B, 0);
    return B;
}

struct PictureFormat {
    const char* Name;
    TOrvanGraphicType Type;
    TBytes File;
    int Width;
    int Height;
};

std::vector<PictureFormat> Formats() {
    // Three pixels of 3 bytes make 9, so each row is padded to 12 and the round trip covers
    // padding bytes too. For the icon, the size expected below is that of its first image, 16 x
    // 16, not the 256 of the second.
    TBitmap Made;
    Made.SetSize(3, 2);
    Made.SetPixel(0, 0, 0x0000FF);
    Made.SetPixel(2, 1, 0x123456);
    return {
        {"24-bit bitmap made here", gtBitmap, Made.Data(), 3, 2},
        {"8-bit palette bitmap", gtBitmap, Bitmap8(), 4, 2},
        {"core-header bitmap", gtBitmap, BitmapCore(), 1, 1},
        {"icon with two images", gtIcon, Icon(), 16, 16},
        {"enhanced metafile", gtMetafile, Emf(), 100, 50},
        {"placeable metafile", gtMetafile, Wmf(), 192, 96},
    };
}

struct BlobPicture : ::testing::Test {
    TStmtFixture F;
    void SetUp() override {
        TMemResult R;
        R.Columns = {{"id", ntInteger, 4}, {"image", ntBlob, 0}};
        // The image column starts as NULL; the last test relies on that to read an empty picture.
        R.Rows = {{Variant(1), Null()}};
        F.SQL.Results["select id, image from pictures"] = R;
    }
};

} // namespace

TEST_F(BlobPicture, EveryPictureFormatRoundTripsThroughABlobColumnUnchanged) {
    ASSERT_TRUE(F.SQL.OpenWrite("select id, image from pictures", {}));
    for (const PictureFormat& P : Formats()) {
        SCOPED_TRACE(P.Name);
        TBytesStream Src(P.File);
        TPicture In;
        In.GraphicOf(P.Type).LoadFromStream(Src);
        EXPECT_EQ(In.Width(), P.Width);
        EXPECT_EQ(In.Height(), P.Height);
        // Each pass overwrites the same field. Some files are shorter than the one before, such as
        // 46 bytes after 108, so leftovers of the older value would show in the comparison. The
        // column is found whatever the case of its name.
        F.SQL.GraphicToBlob(Variant("IMAGE"), &In, P.Type);
        EXPECT_FALSE(F.SQL.IsFieldNull(Variant("image")));
        EXPECT_EQ(F.SQL.GetFieldValue(Variant("image")).AsBytes(), P.File);
        TPicture Out;
        // Column numbers start at 0, so 1 is the image.
        F.SQL.BlobToGraphic(Variant(1), &Out, P.Type);
        ASSERT_NE(Out.Graphic(), nullptr);
        EXPECT_EQ(Out.Graphic()->Data(), P.File);
        EXPECT_EQ(Out.Width(), P.Width);
        EXPECT_EQ(Out.Height(), P.Height);
    }
}

TEST(Picture, LoadingTakesExactlyOneImageAndLeavesTheStreamAfterIt) {
    for (const PictureFormat& P : Formats()) {
        SCOPED_TRACE(P.Name);
        TBytes Two = P.File;
        // The loader has to find the end of the image from the file's own fields, since the stream
        // goes on for four more bytes.
        Two.insert(Two.end(), {'t', 'a', 'i', 'l'});
        TBytesStream S(Two);
        TPicture Pic;
        Pic.GraphicOf(P.Type).LoadFromStream(S);
        EXPECT_EQ(S.Position(), static_cast<std::int64_t>(P.File.size()));
        EXPECT_EQ(Pic.Graphic()->Data(), P.File);
    }
}

TEST(Picture, BytesThatAreNotAnImageOfTheKindAreRejectedAndTheOldImageStays) {
    auto Cut = [](TBytes B, std::size_t N) {
        B.resize(N);
        return B;
    };
    auto Poke = [](TBytes B, std::size_t At, std::uint8_t V) {
        B[At] = V;
        return B;
    };
    struct Case {
        const char* Name;
        TOrvanGraphicType Type;
        TBytes Data;
    };
    // Pokes hit single header fields. Bytes 4 and 5 of the bitmap raise its stated size from 78 to
    // 0xFFFF004E, and byte 11 moves the pixel offset from 70 to 0x7F46. In the icon, byte 18 puts
    // the first image at 5, inside the directory. In the enhanced metafile, byte 48 changes the
    // file size from 108 to 10. Byte 24 of the placeable file is the header length in words,
    // normally 9.
    const Case Cases[] = {
        {"one byte as bitmap", gtBitmap, {'B'}},
        {"icon as bitmap", gtBitmap, Icon()},
        {"bitmap cut short", gtBitmap, Cut(Bitmap8(), 60)},
        {"bitmap with an unknown header size", gtBitmap, Poke(Bitmap8(), 14, 41)},
        {"bitmap claiming 4 GB", gtBitmap, Poke(Poke(Bitmap8(), 5, 0xFF), 4, 0xFF)},
        {"bitmap whose pixels start past its end", gtBitmap, Poke(Bitmap8(), 11, 0x7F)},
        {"bitmap as icon", gtIcon, Bitmap8()},
        {"icon without images", gtIcon, Cut(Poke(Icon(), 4, 0), 6)},
        {"icon image inside its directory", gtIcon, Poke(Icon(), 6 + 12, 5)},
        {"icon cut short", gtIcon, Cut(Icon(), 50)},
        {"cursor as icon", gtIcon, Poke(Icon(), 2, 2)},
        {"bitmap as metafile", gtMetafile, Bitmap8()},
        {"metafile without signature", gtMetafile, Poke(Emf(), 40, 0)},
        {"metafile shorter than its header", gtMetafile, Poke(Emf(), 48, 10)},
        {"metafile cut short", gtMetafile, Cut(Emf(), 100)},
        {"placeable metafile with a bad header", gtMetafile, Poke(Wmf(), 24, 7)},
        {"placeable metafile cut short", gtMetafile, Cut(Wmf(), 30)},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        TPicture Pic;
        TBytesStream Good(C.Type == gtBitmap ? Bitmap8() : C.Type == gtIcon ? Icon() : Emf());
        // Loads a valid image of the same kind first, so there is something to lose. Asking for
        // the same kind again keeps the held graphic, and a failed load must leave its bytes
        // alone.
        Pic.GraphicOf(C.Type).LoadFromStream(Good);
        const TBytes Before = Pic.Graphic()->Data();
        TBytesStream Bad(C.Data);
        EXPECT_THROW(Pic.GraphicOf(C.Type).LoadFromStream(Bad), EInvalidGraphic);
        EXPECT_EQ(Pic.Graphic()->Data(), Before);
    }
}

TEST(Picture, AskingForAnotherKindReplacesTheHeldGraphicAsThePlatformsPictureDoes) {
    TPicture Pic;
    TBytesStream S(Icon());
    Pic.Icon().LoadFromStream(S);
    EXPECT_FALSE(Pic.Icon().Empty());
    EXPECT_TRUE(Pic.Bitmap().Empty()); // the icon is gone
    // Asking twice for the same kind gives the same object, the one the picture holds.
    EXPECT_EQ(dynamic_cast<TBitmap*>(Pic.Graphic()), &Pic.Bitmap());
    TMemoryStream Out;
    Pic.Bitmap().SaveToStream(Out); // an empty graphic writes nothing
    EXPECT_EQ(Out.Size(), 0);
    TIcon Copy;
    TBytesStream S2(Icon());
    Copy.LoadFromStream(S2);
    Pic.SetGraphic(&Copy);
    EXPECT_EQ(Pic.Icon().Data(), Icon());
    Pic.SetGraphic(nullptr);
    EXPECT_EQ(Pic.Graphic(), nullptr);
}

TEST(Picture, BitmapPixelsAreStoredBottomUpAsBlueGreenRed) {
    TBitmap B;
    B.SetSize(2, 2);
    EXPECT_EQ(B.Data().size(), 14u + 40u + 2u * 8u); // rows padded to 4 bytes
    B.SetPixel(0, 0, 0x332211);                      // top-left: the last row in the file
    B.SetPixel(1, 1, 0x0000FF);
    EXPECT_EQ(B.Pixel(0, 0), 0x332211);
    EXPECT_EQ(B.Pixel(1, 1), 0x0000FF);
    EXPECT_EQ(B.Pixel(1, 0), 0);
    // Pixels start at 14 + 40 = 54, and the 8 bytes skipped are the bottom row, stored first. Blue
    // is the high byte of the colour value, so 0x332211 is stored as 33 22 11.
    const std::uint8_t* TopLeft = B.Data().data() + 54 + 8;
    EXPECT_EQ(TopLeft[0], 0x33);
    EXPECT_EQ(TopLeft[2], 0x11);
    // -1 marks a position outside the image, which no colour value can equal.
    EXPECT_EQ(B.Pixel(2, 0), -1);
    EXPECT_EQ(B.Pixel(0, -1), -1);
    B.SetPixel(5, 5, 1); // outside: nothing
    TBitmap Palette;
    TBytesStream S(Bitmap8());
    Palette.LoadFromStream(S);
    EXPECT_THROW((void)Palette.Pixel(0, 0), EInvalidGraphic);
    B.SetSize(0, 3);
    EXPECT_TRUE(B.Empty());
}

TEST_F(BlobPicture, PictureTransfersCheckReadOnlyThenThePictureThenTheColumnThenItsKind) {
    TPicture Pic;
    ASSERT_TRUE(F.SQL.OpenRead("select id, image from pictures", {}));
    // Each call also breaks the rules checked later, so the message shows which check comes first.
    // Here the cursor, the picture and the column are all wrong.
    EXPECT_EQ(MessageOf([&] { F.SQL.GraphicToBlob(Variant("x"), nullptr, gtBitmap); }),
              "The cursor is read-only #0");
    ASSERT_TRUE(F.SQL.OpenWrite("select id, image from pictures", {}));
    EXPECT_EQ(MessageOf([&] { F.SQL.GraphicToBlob(Variant("x"), nullptr, gtBitmap); }),
              "Not a valid picture parameter #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.GraphicToBlob(Variant("x"), &Pic, gtBitmap); }),
              "Field \"x\" not found #0");
    // The message carries the column's own name, "id", not the caller's spelling.
    EXPECT_EQ(MessageOf([&] { F.SQL.GraphicToBlob(Variant("ID"), &Pic, gtBitmap); }),
              "Field \"id\" is not a blob #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.BlobToGraphic(Variant(0), nullptr, gtIcon); }),
              "Not a valid picture parameter #0");
    EXPECT_EQ(MessageOf([&] { F.SQL.BlobToGraphic(Variant(0), &Pic, gtIcon); }),
              "Field \"id\" is not a blob #0");
    // a NULL blob reads as an empty picture
    TBytesStream S(Icon());
    // Fills the picture first, so that Empty() below proves the NULL blob cleared it.
    Pic.Icon().LoadFromStream(S);
    F.SQL.BlobToGraphic(Variant("image"), &Pic, gtIcon);
    EXPECT_TRUE(Pic.Icon().Empty());
    // bytes of another kind are a picture error
    TBytesStream Bmp(Bitmap8());
    F.SQL.StreamToBlob(Variant("image"), &Bmp);
    EXPECT_THROW(F.SQL.BlobToGraphic(Variant("image"), &Pic, gtIcon), EInvalidGraphic);
}
