// The label font's face, drawn by FreeType in the font fontconfig finds,
// built as its own shared object (see picture/label_face.h).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "picture/label_face.h"

namespace lumenrake::cli {

namespace {

constexpr const char* kFamily = "DejaVu Sans";

// The file fontconfig picks for the family, only when it is that family
// (fontconfig falls back to whatever it has otherwise).
std::string find_font_file() {
  // Stays empty on every failure, which `open` turns into its message about the missing font.
  std::string out;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return out;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
  if (pattern) {
    // Both substitutions must fill in the pattern before `FcFontMatch` can match it properly.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match) {
      FcChar8* file = nullptr;
      FcChar8* family = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
          FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
          std::string_view(reinterpret_cast<const char*>(family)) == kFamily) {
        // `file` points into `match`, so the path is copied before the pattern is destroyed.
        out = reinterpret_cast<const char*>(file);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return out;
}

// The code points of a UTF-8 text; '?' for each byte that does not start
// a well-formed sequence.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the sequence length; 0 marks a continuation byte or a lead
    // that UTF-8 does not have.
    const int length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 0;
    // The shift drops the length bits from the lead. For E2 82 AC, 0xE2 & 0x0F is 2, and the two
    // following bytes make it 0x82, then 0x20AC.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    bool ok = length > 0 && i + length <= text.size();
    for (int k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      ok = (next >> 6) == 0x2;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Surrogates and values past 0x10FFFF fit the bit pattern but are not characters.
    if (ok && (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    out.push_back(ok ? cp : U'?');
    // A bad sequence skips only its lead, so the bytes E2 41 give '?' and then 'A'.
    i += ok ? length : 1;
  }
  return out;
}

// `open` must succeed before measuring or drawing, since those methods use `face_` unchecked.
class FreetypeFace final : public LabelFace {
 public:
  ~FreetypeFace() override {
    // The face goes first, because closing the library also frees the faces still open in it.
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }

  // Gives the reason when the face cannot be had.
  std::string open(int pixel_size) {
    file_ = find_font_file();
    if (file_.empty()) {
      return std::string("no ") + kFamily +
             " font for the labels (fontconfig found none; install "
             "fonts-dejavu-core)";
    }
    // Each step needs the one before it, and handles left by a partial failure are released by the
    // destructor. A width of 0 means the same as the height.
    if (FT_Init_FreeType(&library_) != 0 ||
        FT_New_Face(library_, file_.c_str(), 0, &face_) != 0 ||
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixel_size)) != 0) {
      return file_ + ": FreeType cannot open the label font";
    }
    return {};
  }

  const std::string& file() const override { return file_; }

  int line_height() const override {
    // FreeType measures in 64ths of a pixel; adding 63 rounds up, so 1190 gives 19.
    return static_cast<int>((face_->size->metrics.height + 63) / 64);
  }

  int text_width(std::string_view text) const override {
    long width = 0;
    for (char32_t cp : code_points(text)) {
      if (FT_Load_Char(face_, cp, FT_LOAD_DEFAULT) != 0) continue;
      // Advances are summed in 64ths and rounded once at the end, so rounding errors do not build
      // up per glyph.
      width += face_->glyph->advance.x;
    }
    return static_cast<int>((width + 63) / 64);
  }

  // Over an 8-bit image that owns its pixels (LabelFont checks).
  void draw(RenderedImage& image, int left, int top, std::string_view text,
            std::uint8_t level) const override {
    FT_Face face = face_;
    const int baseline =
        top + static_cast<int>((face->size->metrics.ascender + 63) / 64);
    long pen = static_cast<long>(left) * 64;
    for (char32_t cp : code_points(text)) {
      if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
      // The slot is reused by the next `FT_Load_Char`, so this glyph must be blended before the
      // loop moves on.
      const FT_GlyphSlot g = face->glyph;
      const FT_Bitmap& bitmap = g->bitmap;
      const int gx = static_cast<int>(pen / 64) + g->bitmap_left;
      // `bitmap_top` counts upwards from the baseline while image rows count downwards, hence the
      // subtraction.
      const int gy = baseline - g->bitmap_top;
      for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int y = gy + static_cast<int>(row);
        if (y < 0 || y >= image.height) continue;
        for (unsigned col = 0; col < bitmap.width; ++col) {
          const int x = gx + static_cast<int>(col);
          if (x < 0 || x >= image.width) continue;
          // Rows are `pitch` bytes apart, which may be more than the bitmap's width.
          const int cover =
              bitmap.buffer[static_cast<std::ptrdiff_t>(row) * bitmap.pitch +
                            col];
          std::uint8_t* p = image.data.data() +
                            image.row_bytes() * static_cast<std::size_t>(y) +
                            static_cast<std::size_t>(x) * 4;
          // Starts at 1 to leave alpha as it was.
          for (int c = 1; c < 4; ++c) {
            // Blends by coverage, with 127 added to round to nearest: 200 under level 0 at cover
            // 128 becomes 25527 / 255 = 100. Cover 0 keeps the old value and 255 gives `level`.
            p[c] = static_cast<std::uint8_t>(
                (p[c] * (255 - cover) + level * cover + 127) / 255);
          }
        }
      }
      pen += g->advance.x;
    }
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
  std::string file_;
};

}  // namespace
}  // namespace lumenrake::cli

// C linkage keeps the symbol name unmangled for lookup in the shared object. On success the caller
// owns the face; on null, `error`, which must point to a string, holds the reason.
extern "C" __attribute__((visibility("default"))) lumenrake::cli::LabelFace*
lumenrake_make_label_face(int pixel_size, std::string* error) {
  try {
    auto face = std::make_unique<lumenrake::cli::FreetypeFace>();
    *error = face->open(pixel_size);
    // An empty message means success; otherwise `face` still owns the object and destroys it on
    // return.
    return error->empty() ? face.release() : nullptr;
  } catch (const std::exception& e) {
    *error = e.what();
    return nullptr;
  }
}
