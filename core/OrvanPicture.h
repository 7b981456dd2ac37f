// Pictures for blob columns: TPicture holds one graphic - a bitmap (BMP file form), an icon (ICO) or
// a metafile (EMF or placeable WMF) - that loads itself from and saves itself into a stream in its
// format's file form. A graphic keeps the bytes it was loaded from, so every format round-trips
// through a blob column unchanged; bitmaps can also be made and painted pixel by pixel.
#pragma once

#include <cstdint>
#include <memory>

#include "core/OrvanTypes.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TStream;

// The stream does not hold a graphic of the expected format ("Bitmap image is not valid", ...).
class ORVAN_API EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// Colour as the platform keeps it: 0x00BBGGRR.
using TColor = std::int32_t;

// One image in its format's file form. Empty until loaded (or, for a bitmap, sized). Used from one
// thread at a time; owned by its picture or by whoever made it.
class ORVAN_API TGraphic : public TPersistent {
public:
    ~TGraphic() override = default;

    bool Empty() const { return FData.empty(); }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // Reads exactly one image of this format from the stream's position and leaves the stream right
    // after it. On bytes that are not such an image raises EInvalidGraphic and keeps the old image;
    // a stream with nothing left to read empties the graphic.
    void LoadFromStream(TStream& Stream);
    // Writes the file form exactly as it was loaded or built; an empty graphic writes nothing.
    void SaveToStream(TStream& Stream) const;
    void LoadFromFile(const String& FileName);
    void SaveToFile(const String& FileName) const;
    // The file form.
    const TBytes& Data() const { return FData; }

protected:
    TGraphic() = default;
    // Reads the image's file form from Stream into Out (checking its header) and answers its size
    // in pixels; raises EInvalidGraphic for anything else.
    virtual void ReadImage(TStream& Stream, TBytes& Out, int& Width, int& Height) = 0;
    void AssignTo(TPersistent* Dest) const override;

    TBytes FData;
    int FWidth = 0;
    int FHeight = 0;
};

// A device-independent bitmap in BMP file form (any header version, any bit depth, compressed or
// not). SetSize makes a 24-bit bitmap; Pixels work on uncompressed 24- and 32-bit bitmaps.
class ORVAN_API TBitmap : public TGraphic {
public:
    TBitmap() = default;
    // A new black 24-bit bitmap of Width x Height pixels (0 x 0 empties it).
    void SetSize(int AWidth, int AHeight);
    // The pixel's colour; -1 outside the bitmap. EInvalidGraphic for formats without pixel access.
    TColor Pixel(int X, int Y) const;
    // Outside the bitmap: nothing. EInvalidGraphic for formats without pixel access.
    void SetPixel(int X, int Y, TColor Color);

protected:
    void ReadImage(TStream& Stream, TBytes& Out, int& Width, int& Height) override;

private:
    // Byte offset of pixel (X, Y) in FData and its bytes per pixel; false outside the bitmap.
    bool PixelAt(int X, int Y, std::size_t& Offset, int& Bytes) const;
};

// An icon file (one or more images).
class ORVAN_API TIcon : public TGraphic {
public:
    TIcon() = default;

protected:
    void ReadImage(TStream& Stream, TBytes& Out, int& Width, int& Height) override;
};

// An enhanced metafile, or a Windows metafile with its placeable header.
class ORVAN_API TMetafile : public TGraphic {
public:
    TMetafile() = default;
    // True for an enhanced metafile, false for a placeable Windows metafile (or when empty).
    bool Enhanced() const;

protected:
    void ReadImage(TStream& Stream, TBytes& Out, int& Width, int& Height) override;
};

// Holds one graphic. Bitmap(), Icon() and Metafile() answer the held graphic when it is of that
// kind and otherwise replace it by an empty one of that kind, as the platform's picture does.
class ORVAN_API TPicture : public TPersistent {
public:
    TPicture() = default;
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    TGraphic* Graphic() const { return FGraphic.get(); }
    // Takes a copy of Value's image (none: empties the picture).
    void SetGraphic(const TGraphic* Value);
    TBitmap& Bitmap();
    TIcon& Icon();
    TMetafile& Metafile();
    // Bitmap(), Metafile() or Icon() by graphic type.
    TGraphic& GraphicOf(TOrvanGraphicType AGraphicType);
    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

private:
    template <class G> G& Ensure();
    std::unique_ptr<TGraphic> FGraphic;
};

} // namespace orvan
