#include "platform/ui/Text.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/foundation/Queue.h"
#include "platform/graphics/Canvas.h"
#include "platform/ui/detail/TextCount.h"

namespace ui {

namespace {

const char* kSystemFamily = "Noto Sans CJK SC";

std::recursive_mutex& pangoMutex() {
    static std::recursive_mutex m;
    return m;
}

PangoContext* sharedContext() {
    static PangoContext* ctx = [] {
        PangoFontMap* map = pango_cairo_font_map_new();
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72.0);
        PangoContext* c = pango_font_map_create_context(map);
        g_object_unref(map);  // the context keeps it
        cairo_font_options_t* opts = cairo_font_options_create();
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(c, opts);
        cairo_font_options_destroy(opts);
        pango_context_set_round_glyph_positions(c, FALSE);
        PangoLanguage* zh = pango_language_from_string("zh-cn");
        pango_context_set_language(c, zh);
        return c;
    }();
    return ctx;
}

PangoFontDescription* describe(const Font& f) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, f.family.empty() ? kSystemFamily : f.family.c_str());
    pango_font_description_set_absolute_size(d, std::max(0.1, f.pointSize) * PANGO_SCALE);
    pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return d;
}

guint16 channel(double v) { return guint16(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5); }

struct LayoutHolder {
    PangoLayout* layout = nullptr;
    double clippedHeight = -1;  // height after cutting to numberOfLines, when cut
    ~LayoutHolder() {
        if (layout) g_object_unref(layout);
    }
};

void insertAttr(PangoAttrList* list, PangoAttribute* a, std::size_t start, std::size_t end) {
    a->start_index = guint(start);
    a->end_index = guint(end);
    pango_attr_list_insert(list, a);
}

double clippedHeight(PangoLayout* layout, const TextStyle& style);

// Sets every property of `layout` that a text and style decide, so a layout used before
// comes out as a new one would; maxWidth <= 0 means no width limit. Returns the height after
// cutting to numberOfLines, or -1 when not cut.
double configure(PangoLayout* layout, const AttributedString& text, const TextStyle& style, double maxWidth) {
    const std::string& s = text.string();
    pango_layout_set_text(layout, s.c_str(), int(s.size()));
    PangoFontDescription* base = describe(style.font);
    pango_layout_set_font_description(layout, base);
    pango_font_description_free(base);

    PangoAttrList* attrs = text.runs().empty() ? nullptr : pango_attr_list_new();
    double lineSpacing = style.lineSpacing;
    TextAlignment alignment = style.alignment;
    for (const auto& run : text.runs()) {
        std::size_t b0 = utf8OffsetForUtf16(s, run.range.location);
        std::size_t b1 = utf8OffsetForUtf16(s, run.range.end());
        const TextAttributes& a = run.attributes;
        if (a.font) {
            PangoFontDescription* d = describe(*a.font);
            insertAttr(attrs, pango_attr_font_desc_new(d), b0, b1);
            pango_font_description_free(d);
        }
        if (a.foregroundColor) {
            const Color& c = *a.foregroundColor;
            insertAttr(attrs, pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue)), b0, b1);
            insertAttr(attrs, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c.alpha))), b0, b1);
        }
        if (a.backgroundColor) {
            const Color& c = *a.backgroundColor;
            insertAttr(attrs, pango_attr_background_new(channel(c.red), channel(c.green), channel(c.blue)), b0, b1);
        }
        if (a.underline) {
            insertAttr(attrs, pango_attr_underline_new(*a.underline ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE),
                       b0, b1);
        }
        if (a.lineSpacing) lineSpacing = *a.lineSpacing;
        if (a.alignment) alignment = *a.alignment;
    }
    pango_layout_set_attributes(layout, attrs);
    if (attrs) pango_attr_list_unref(attrs);

    pango_layout_set_spacing(layout, int(std::max(0.0, lineSpacing) * PANGO_SCALE));
    pango_layout_set_justify(layout, FALSE);
    pango_layout_set_width(layout, -1);
    pango_layout_set_height(layout, -1);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    switch (alignment) {
        case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
        case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
        case TextAlignment::Justified:
            pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
            pango_layout_set_justify(layout, TRUE);
            break;
        default: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    }
    bool singleLine = style.numberOfLines == 1;
    if (maxWidth > 0) {
        // A width solved to a text's own measure may come out a rounding error under it:
        // that is the same width, not one unit narrower (which would wrap the text).
        pango_layout_set_width(layout, int(std::floor(maxWidth * PANGO_SCALE + 0.01)));
        pango_layout_set_wrap(layout,
                              style.lineBreakMode == LineBreakMode::CharWrapping ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        PangoEllipsizeMode ell = PANGO_ELLIPSIZE_NONE;
        if (style.lineBreakMode == LineBreakMode::TruncatingTail) ell = PANGO_ELLIPSIZE_END;
        if (style.lineBreakMode == LineBreakMode::TruncatingHead) ell = PANGO_ELLIPSIZE_START;
        if (style.lineBreakMode == LineBreakMode::TruncatingMiddle) ell = PANGO_ELLIPSIZE_MIDDLE;
        if (singleLine && ell == PANGO_ELLIPSIZE_NONE && style.lineBreakMode != LineBreakMode::Clipping) {
            // A one-line label truncates even when told to wrap.
            ell = PANGO_ELLIPSIZE_END;
        }
        if (ell != PANGO_ELLIPSIZE_NONE && style.numberOfLines > 0) {
            pango_layout_set_ellipsize(layout, ell);
            pango_layout_set_height(layout, -style.numberOfLines);
        } else if (singleLine) {
            pango_layout_set_width(layout, -1);  // clipping: one unwrapped line
        }
    }
    return clippedHeight(layout, style);
}

// The height of the first numberOfLines lines when the text takes more, else -1.
double clippedHeight(PangoLayout* layout, const TextStyle& style) {
    if (style.numberOfLines > 0 && pango_layout_get_line_count(layout) > style.numberOfLines) {
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        int line = 0;
        int bottom = 0;
        do {
            int y0, y1;
            pango_layout_iter_get_line_yrange(it, &y0, &y1);
            bottom = y1;
        } while (++line < style.numberOfLines && pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        return double(bottom) / PANGO_SCALE;
    }
    return -1;
}

void build(LayoutHolder& h, const AttributedString& text, const TextStyle& style, double maxWidth) {
    h.layout = pango_layout_new(sharedContext());
    h.clippedHeight = configure(h.layout, text, style, maxWidth);
}

Size layoutSize(PangoLayout* layout, double clippedHeight) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    double w = double(logical.width) / PANGO_SCALE;
    double ht = clippedHeight >= 0 ? clippedHeight : double(logical.height) / PANGO_SCALE;
    return {w, ht};
}

Size layoutSize(const LayoutHolder& h) { return layoutSize(h.layout, h.clippedHeight); }

double layoutXOffset(const LayoutHolder& h) {
    PangoRectangle logical;
    pango_layout_get_extents(h.layout, nullptr, &logical);
    return double(logical.x) / PANGO_SCALE;
}

// Laid-out texts kept between measures and frames: a screen measures and draws the same
// texts in the same fonts at the same widths again and again, and laying a text out (its
// shaping) is most of drawing it. Keyed by everything that changes the layout; the colour
// is not in it (it is the cairo source when drawn). Bounded: emptied when full. Callers
// hold the pango mutex.
struct LayoutKey {
    AttributedString text;
    Font font;
    TextAlignment alignment;
    LineBreakMode lineBreakMode;
    int numberOfLines;
    double lineSpacing;
    double maxWidth;
    bool operator==(const LayoutKey&) const = default;
};

std::size_t hashOf(const std::string& text, double pointSize, int numberOfLines, double maxWidth) {
    std::size_t h = std::hash<std::string>{}(text);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<double>{}(maxWidth));
    mix(std::hash<double>{}(pointSize));
    mix(std::hash<int>{}(numberOfLines));
    return h;
}

struct LayoutKeyHash {
    std::size_t operator()(const LayoutKey& k) const {
        return hashOf(k.text.string(), k.font.pointSize, k.numberOfLines, k.maxWidth);
    }
};

// Whether the key was made with this style and width, its text aside.
bool sameStyle(const LayoutKey& k, const TextStyle& style, double maxWidth) {
    return k.font == style.font && k.alignment == style.alignment && k.lineBreakMode == style.lineBreakMode &&
           k.numberOfLines == style.numberOfLines && k.lineSpacing == style.lineSpacing && k.maxWidth == maxWidth;
}

std::shared_ptr<const LayoutHolder> laidOut(const AttributedString& text, const TextStyle& style, double maxWidth) {
    constexpr std::size_t kKept = 4096;
    static auto* kept = new std::unordered_map<LayoutKey, std::shared_ptr<LayoutHolder>, LayoutKeyHash>();
    LayoutKey key{text, style.font, style.alignment, style.lineBreakMode, style.numberOfLines, style.lineSpacing,
                  std::max(0.0, maxWidth)};
    if (auto it = kept->find(key); it != kept->end()) return it->second;
    auto h = std::make_shared<LayoutHolder>();
    build(*h, text, style, maxWidth);
    if (kept->size() >= kKept) kept->clear();
    kept->emplace(std::move(key), h);
    return h;
}

std::atomic<std::size_t> gLayoutsMeasured{0};  // texts pango laid out to measure them

// A measure lays the text out on one layout kept for measuring, as a program measuring texts
// would, and keeps only the size: the laid-out texts kept above are for drawing, at the
// width the text is given, and a measure's would rarely be drawn. Callers hold the pango
// mutex.
Size sizeOnce(const AttributedString& text, const TextStyle& style, double maxWidth) {
    static PangoLayout* scratch = pango_layout_new(sharedContext());
    gLayoutsMeasured.fetch_add(1, std::memory_order_relaxed);
    // What the layout was set up with last (its text aside); texts of one style in a row take
    // only their text.
    static LayoutKey last;
    static bool lastPlain = false;  // `last` holds, for a text without runs
    double clipped;
    if (text.runs().empty() && lastPlain && sameStyle(last, style, maxWidth)) {
        const std::string& s = text.string();
        pango_layout_set_text(scratch, s.c_str(), int(s.size()));
        clipped = clippedHeight(scratch, style);
    } else {
        clipped = configure(scratch, text, style, maxWidth);
        last = {AttributedString(), style.font,         style.alignment, style.lineBreakMode,
                style.numberOfLines, style.lineSpacing, maxWidth};
        lastPlain = text.runs().empty();
    }
    return layoutSize(scratch, clipped);
}

// Sizes measured before, of texts measured more than once: most texts are measured again
// (a screen opened again, a cell given its text anew), while a text seen once, like a
// counter's, would only cost its copy. Which texts were seen is kept by their hash alone (a
// text taken for seen by a collision is only kept sooner). Bounded: emptied when full.
// Callers hold the pango mutex.
Size measuredSize(const AttributedString& text, const TextStyle& style, double maxWidth) {
    constexpr std::size_t kKept = 4096;
    struct Entry {
        LayoutKey key;
        Size size;
    };
    static auto* kept = new std::unordered_multimap<std::size_t, Entry>();
    // Four hashes to a bucket, the oldest giving way: with one, two texts of a screen whose
    // hashes share it would push each other out at every measure and never be kept.
    constexpr std::size_t kWays = 4;
    static auto* seen = new std::array<std::size_t, kKept * kWays>();
    maxWidth = std::max(0.0, maxWidth);
    const std::size_t h = hashOf(text.string(), style.font.pointSize, style.numberOfLines, maxWidth);
    for (auto [it, end] = kept->equal_range(h); it != end; ++it) {
        if (it->second.key.text == text && sameStyle(it->second.key, style, maxWidth)) return it->second.size;
    }
    const Size s = sizeOnce(text, style, maxWidth);
    std::size_t* bucket = seen->data() + h % kKept * kWays;
    if (std::find(bucket, bucket + kWays, h) == bucket + kWays) {
        std::move_backward(bucket, bucket + kWays - 1, bucket + kWays);
        bucket[0] = h;
        return s;
    }
    if (kept->size() >= kKept) kept->clear();
    kept->emplace(h, Entry{{text, style.font, style.alignment, style.lineBreakMode, style.numberOfLines,
                            style.lineSpacing, maxWidth},
                           s});
    return s;
}

}  // namespace

std::size_t textLayoutsMeasured() { return gLayoutsMeasured.load(std::memory_order_relaxed); }

void TextAttributes::merge(const TextAttributes& o) {
    if (o.font) font = o.font;
    if (o.foregroundColor) foregroundColor = o.foregroundColor;
    if (o.backgroundColor) backgroundColor = o.backgroundColor;
    if (o.underline) underline = o.underline;
    if (o.lineSpacing) lineSpacing = o.lineSpacing;
    if (o.alignment) alignment = o.alignment;
    if (o.link) link = o.link;
}

std::size_t utf16Length(const std::string& s) { return utf16IndexForUtf8(s, s.size()); }

std::size_t utf16IndexForUtf8(const std::string& s, std::size_t byteOffset) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size() && i < byteOffset;) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}

std::size_t utf8OffsetForUtf16(const std::string& s, std::size_t index) {
    std::size_t units = 0, i = 0;
    while (i < s.size() && units < index) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return std::min(i, s.size());
}

AttributedString::AttributedString(std::string text, TextAttributes attributes) : text_(std::move(text)) {
    if (attributes != TextAttributes{}) runs_.push_back({{0, length()}, std::move(attributes)});
}

std::size_t AttributedString::length() const { return utf16Length(text_); }

void AttributedString::addAttributes(const TextAttributes& a, TextRange r) {
    if (r.end() > length()) r.length = r.location > length() ? 0 : length() - r.location;
    if (r.length == 0) return;
    runs_.push_back({r, a});
}

void AttributedString::setAttributes(const TextAttributes& a, TextRange r) {
    // Replacing: cut the range out of every earlier run, then lay the new run on top.
    std::vector<Run> kept;
    for (const auto& run : runs_) {
        if (run.range.end() <= r.location || run.range.location >= r.end()) {
            kept.push_back(run);
            continue;
        }
        if (run.range.location < r.location) {
            kept.push_back({{run.range.location, r.location - run.range.location}, run.attributes});
        }
        if (run.range.end() > r.end()) kept.push_back({{r.end(), run.range.end() - r.end()}, run.attributes});
    }
    runs_ = std::move(kept);
    addAttributes(a, r);
}

TextAttributes AttributedString::attributesAt(std::size_t index) const {
    TextAttributes out;
    for (const auto& run : runs_) {
        if (run.range.contains(index)) out.merge(run.attributes);
    }
    return out;
}

TextRange AttributedString::rangeOf(const std::string& needle) const {
    if (needle.empty()) return {kNotFound, 0};
    auto pos = text_.find(needle);
    if (pos == std::string::npos) return {kNotFound, 0};
    return {utf16IndexForUtf8(text_, pos), utf16Length(needle)};
}

double Font::lineHeight() const {
    std::lock_guard lock(pangoMutex());
    TextStyle st;
    st.font = *this;
    return layoutSize(*laidOut(AttributedString("A"), st, 0)).height;
}

double Font::ascender() const {
    std::lock_guard lock(pangoMutex());
    PangoFontDescription* d = describe(*this);
    PangoFontMetrics* m = pango_context_get_metrics(sharedContext(), d, nullptr);
    double v = double(pango_font_metrics_get_ascent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    return v;
}

double Font::descender() const {
    std::lock_guard lock(pangoMutex());
    PangoFontDescription* d = describe(*this);
    PangoFontMetrics* m = pango_context_get_metrics(sharedContext(), d, nullptr);
    double v = -double(pango_font_metrics_get_descent(m)) / PANGO_SCALE;
    pango_font_metrics_unref(m);
    pango_font_description_free(d);
    return v;
}

Size measureText(const std::string& text, const Font& font, double maxWidth, int numberOfLines) {
    TextStyle st;
    st.font = font;
    st.numberOfLines = numberOfLines;
    st.lineBreakMode = LineBreakMode::WordWrapping;
    return measureText(AttributedString(text), st, maxWidth);
}

Size measureText(const AttributedString& text, const TextStyle& style, double maxWidth) {
    if (text.string().empty()) return {0, 0};
    std::lock_guard lock(pangoMutex());
    Size s = measuredSize(text, style, maxWidth);
    if (maxWidth > 0) s.width = std::min(s.width, maxWidth);
    return s;
}

void prepareText(std::vector<Font> fonts) {
    foundation::GlobalQueue::shared().async([fonts = std::move(fonts)] {
        std::lock_guard lock(pangoMutex());
        // Pango matches each new size and weight on two threads of its own that the first
        // text of that font waits for.
        for (const Font& font : fonts) {
            PangoLayout* layout = pango_layout_new(sharedContext());
            PangoFontDescription* d = describe(font);
            pango_layout_set_font_description(layout, d);
            pango_font_description_free(d);
            pango_layout_set_text(layout, "登录 Aa 1", -1);
            PangoRectangle logical;
            pango_layout_get_extents(layout, nullptr, &logical);
            g_object_unref(layout);
        }
    });
}

int lineCount(const AttributedString& text, const TextStyle& style, double maxWidth) {
    if (text.string().empty()) return 0;
    std::lock_guard lock(pangoMutex());
    auto h = laidOut(text, style, maxWidth);
    int n = pango_layout_get_line_count(h->layout);
    return style.numberOfLines > 0 ? std::min(n, style.numberOfLines) : n;
}

namespace {

// Where the layout's origin goes inside rect.
Point layoutOrigin(const LayoutHolder& h, const TextStyle& style, const Rect& rect, bool centred) {
    Size s = layoutSize(h);
    double y = centred ? rect.y() + (rect.height() - s.height) / 2 : rect.y();
    double x = rect.x();
    PangoRectangle logical;
    pango_layout_get_extents(h.layout, nullptr, &logical);
    if (pango_layout_get_width(h.layout) < 0) {
        // Unwrapped text: place the line by the alignment ourselves.
        double w = s.width;
        if (style.alignment == TextAlignment::Center) x += (rect.width() - w) / 2;
        if (style.alignment == TextAlignment::Right) x += rect.width() - w;
        x -= layoutXOffset(h);
    }
    return {x, y};
}

}  // namespace

void drawText(graphics::Canvas& canvas, const AttributedString& text, const TextStyle& style, const Rect& rect,
              bool centred) {
    if (text.string().empty() || rect.width() <= 0) return;
    std::lock_guard lock(pangoMutex());
    auto held = laidOut(text, style, rect.width());
    const LayoutHolder& h = *held;
    Point o = layoutOrigin(h, style, rect, centred);
    auto* cr = static_cast<cairo_t*>(canvas.native());
    cairo_save(cr);
    cairo_rectangle(cr, rect.x(), rect.y() - 1, rect.width(), rect.height() + 2);
    cairo_clip(cr);
    if (h.clippedHeight >= 0) {
        cairo_rectangle(cr, rect.x(), o.y, rect.width(), h.clippedHeight);
        cairo_clip(cr);
    }
    cairo_set_source_rgba(cr, style.color.red, style.color.green, style.color.blue, style.color.alpha);
    cairo_move_to(cr, o.x, o.y);
    pango_cairo_show_layout(cr, h.layout);
    cairo_restore(cr);
}

std::size_t characterIndexAt(const AttributedString& text, const TextStyle& style, const Rect& rect, Point p) {
    if (text.string().empty()) return kNotFound;
    std::lock_guard lock(pangoMutex());
    auto held = laidOut(text, style, rect.width());
    const LayoutHolder& h = *held;
    Point o = layoutOrigin(h, style, rect, true);
    int index = 0, trailing = 0;
    bool inside = pango_layout_xy_to_index(h.layout, int((p.x - o.x) * PANGO_SCALE), int((p.y - o.y) * PANGO_SCALE),
                                           &index, &trailing);
    if (!inside) return kNotFound;
    return utf16IndexForUtf8(text.string(), std::size_t(index));
}

}  // namespace ui
