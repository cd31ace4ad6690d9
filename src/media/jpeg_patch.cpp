#include "media/jpeg_patch.h"

// jpeglib.h wants FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>
// After jpeglib.h: ERREXIT and the message codes.
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <limits>

// libjpeg reports errors by calling back, and the callback here longjmps to
// the step that made the call. So every libjpeg call sits in one of the small
// step functions below, which set the jump target first and keep nothing with
// a destructor alive: a longjmp would skip it. After a jump the objects are
// reset by jpeg_abort when patch() leaves.

namespace {

// Larger frames are forged headers, not cameras (the decoder's guard too).
constexpr JDIMENSION kMaxSide = 16384;
// jpeg_read_coefficients keeps a whole frame's coefficients in memory; this
// bounds what a forged progressive frame can make it allocate (there is no
// backing store, so libjpeg fails beyond it).
constexpr long kMaxMemory = 256L * 1024 * 1024;

struct ErrorState {
    jpeg_error_mgr mgr; // first: libjpeg's err pointer is cast back to this
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jumpBack(j_common_ptr cinfo)
{
    auto *state = reinterpret_cast<ErrorState *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, state->message);
    std::longjmp(state->jump, 1);
}

// Level -1 is a warning: corrupt data that a decoder would paint grey. Such a
// frame takes the caller's whole-frame path instead of being recorded as is.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        jumpBack(cinfo);
}

void discardMessage(j_common_ptr) { }

// Compressed bytes straight into a QByteArray whose capacity is reused from
// frame to frame; it grows when full.
struct ByteArrayDestination {
    jpeg_destination_mgr mgr; // first: libjpeg's dest pointer is cast back to this
    QByteArray *bytes;
    qsizetype hint; // room to start with
};

bool resizeBytes(QByteArray &bytes, qsizetype size) noexcept
{
    try {
        bytes.resize(size);
        return true;
    } catch (...) { // a throw must not unwind through libjpeg
        return false;
    }
}

ByteArrayDestination &destinationOf(j_compress_ptr cinfo)
{
    return *reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
}

void startDestination(j_compress_ptr cinfo)
{
    ByteArrayDestination &dest = destinationOf(cinfo);
    QByteArray &bytes = *dest.bytes;
    if (!resizeBytes(bytes, std::max({bytes.capacity(), dest.hint, qsizetype(4096)})))
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest.mgr.next_output_byte = reinterpret_cast<JOCTET *>(bytes.data());
    dest.mgr.free_in_buffer = static_cast<size_t>(bytes.size());
}

boolean growDestination(j_compress_ptr cinfo)
{
    ByteArrayDestination &dest = destinationOf(cinfo);
    QByteArray &bytes = *dest.bytes;
    const qsizetype full = bytes.size();
    if (full > std::numeric_limits<int>::max() / 2 || !resizeBytes(bytes, full * 2))
        ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
    dest.mgr.next_output_byte = reinterpret_cast<JOCTET *>(bytes.data()) + full;
    dest.mgr.free_in_buffer = static_cast<size_t>(bytes.size() - full);
    return TRUE;
}

void endDestination(j_compress_ptr cinfo)
{
    ByteArrayDestination &dest = destinationOf(cinfo);
    // Shrinking a detached array keeps its buffer: no allocation, no throw.
    dest.bytes->resize(dest.bytes->size() - static_cast<qsizetype>(dest.mgr.free_in_buffer));
}

// resize(0), not clear(): clear() would give the capacity back. A shared
// array that cannot be copied is let go instead.
void emptyBytes(QByteArray &bytes) noexcept
{
    if (!resizeBytes(bytes, 0))
        bytes = QByteArray();
}

void setMessage(char *message, const char *text) { std::snprintf(message, JMSG_LENGTH_MAX, "%s", text); }

} // namespace

struct JpegPatchCodecs {
    ErrorState error{}; // shared by all the objects below
    jpeg_decompress_struct source{}; // the camera's frame as coefficients
    jpeg_decompress_struct pixels{}; // and its pixels under the overlay
    jpeg_compress_struct region{}; // the drawn MCUs, coded with the camera's tables
    jpeg_decompress_struct regionBlocks{}; // and read back as coefficients
    jpeg_compress_struct output{};
    ByteArrayDestination regionDestination{};
    ByteArrayDestination outputDestination{};
    QByteArray regionBytes;
    QImage drawn; // what draw() gets
    QImage before; // drawn's pixels before draw(), to keep the blocks it left alone

    JpegPatchCodecs() = default;
    JpegPatchCodecs(const JpegPatchCodecs &) = delete;
    JpegPatchCodecs &operator=(const JpegPatchCodecs &) = delete;

    // Zeroed objects (never created) are skipped by libjpeg itself.
    ~JpegPatchCodecs()
    {
        jpeg_destroy_decompress(&source);
        jpeg_destroy_decompress(&pixels);
        jpeg_destroy_compress(&region);
        jpeg_destroy_decompress(&regionBlocks);
        jpeg_destroy_compress(&output);
    }

    // Back to the start state, the frame's memory freed; tables and managers stay.
    void abortAll()
    {
        jpeg_abort(reinterpret_cast<j_common_ptr>(&source));
        jpeg_abort(reinterpret_cast<j_common_ptr>(&pixels));
        jpeg_abort(reinterpret_cast<j_common_ptr>(&region));
        jpeg_abort(reinterpret_cast<j_common_ptr>(&regionBlocks));
        jpeg_abort(reinterpret_cast<j_common_ptr>(&output));
    }
};

namespace {

void setUpDestination(ByteArrayDestination &dest)
{
    dest.mgr.init_destination = startDestination;
    dest.mgr.empty_output_buffer = growDestination;
    dest.mgr.term_destination = endDestination;
}

bool createCodecs(JpegPatchCodecs &c)
{
    jpeg_std_error(&c.error.mgr);
    c.error.mgr.error_exit = jumpBack;
    c.error.mgr.emit_message = onMessage;
    c.error.mgr.output_message = discardMessage;
    j_common_ptr all[] = {reinterpret_cast<j_common_ptr>(&c.source), reinterpret_cast<j_common_ptr>(&c.pixels),
        reinterpret_cast<j_common_ptr>(&c.region), reinterpret_cast<j_common_ptr>(&c.regionBlocks),
        reinterpret_cast<j_common_ptr>(&c.output)};
    for (j_common_ptr object : all)
        object->err = &c.error.mgr;
    if (setjmp(c.error.jump))
        return false;
    jpeg_create_decompress(&c.source);
    jpeg_create_decompress(&c.pixels);
    jpeg_create_compress(&c.region);
    jpeg_create_decompress(&c.regionBlocks);
    jpeg_create_compress(&c.output);
    for (j_common_ptr object : all)
        object->mem->max_memory_to_use = kMaxMemory;
    setUpDestination(c.regionDestination);
    setUpDestination(c.outputDestination);
    c.regionDestination.bytes = &c.regionBytes;
    c.region.dest = &c.regionDestination.mgr;
    c.output.dest = &c.outputDestination.mgr;
    return true;
}

// What the patcher can re-code: 8-bit grey, YCbCr or RGB whose sampling
// factors divide the largest (libjpeg decodes no other).
bool recodable(const jpeg_decompress_struct &src, char *message)
{
    if (src.image_width > kMaxSide || src.image_height > kMaxSide) {
        setMessage(message, "JPEG size out of range");
        return false;
    }
    const bool grey = src.num_components == 1 && src.jpeg_color_space == JCS_GRAYSCALE;
    const bool colour =
        src.num_components == 3 && (src.jpeg_color_space == JCS_YCbCr || src.jpeg_color_space == JCS_RGB);
    if (src.data_precision != 8 || !(grey || colour)) {
        setMessage(message, "JPEG colour space not re-coded");
        return false;
    }
    for (int ci = 0; ci < src.num_components; ++ci) {
        const jpeg_component_info &comp = src.comp_info[ci];
        if (src.max_h_samp_factor % comp.h_samp_factor != 0 || src.max_v_samp_factor % comp.v_samp_factor != 0) {
            setMessage(message, "JPEG sampling factors not re-coded");
            return false;
        }
    }
    return true;
}

// The camera's frame as coefficient arrays (owned by c.source); null on failure.
jvirt_barray_ptr *readSource(JpegPatchCodecs &c, const std::uint8_t *data, std::size_t size)
{
    if (setjmp(c.error.jump))
        return nullptr;
    jpeg_mem_src(&c.source, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c.source, TRUE);
    if (!recodable(c.source, c.error.message))
        return nullptr;
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&c.source);
    if (!coefficients) {
        setMessage(c.error.message, "JPEG data ended early");
        return nullptr;
    }
    // A zero step decodes (as a multiplier) but the encoder divides by it.
    for (int ci = 0; ci < c.source.num_components; ++ci) {
        const int slot = c.source.comp_info[ci].quant_tbl_no;
        const JQUANT_TBL *table = slot >= 0 && slot < NUM_QUANT_TBLS ? c.source.quant_tbl_ptrs[slot] : nullptr;
        if (!table) {
            setMessage(c.error.message, "JPEG quantisation table missing");
            return nullptr;
        }
        if (std::find(table->quantval, table->quantval + DCTSIZE2, 0) != table->quantval + DCTSIZE2) {
            setMessage(c.error.message, "JPEG quantisation table has a zero step");
            return nullptr;
        }
    }
    return coefficients;
}

// Pixel rectangle of the frame, MCU-aligned, given as RGB rows.
struct Region {
    JDIMENSION left, top, width, height;
    std::uint8_t *pixels;
    qsizetype stride;
};

// Decodes only the rows of the region (those above are entropy-decoded and
// skipped) and, within them, the region's columns. Without fancy upsampling a
// block's pixels depend on no neighbour, like the decoder's.
bool decodePixels(JpegPatchCodecs &c, const std::uint8_t *data, std::size_t size, const Region &region)
{
    if (setjmp(c.error.jump))
        return false;
    jpeg_decompress_struct &dec = c.pixels;
    jpeg_mem_src(&dec, data, static_cast<unsigned long>(size));
    jpeg_read_header(&dec, TRUE);
    dec.out_color_space = JCS_EXT_RGB;
    dec.do_fancy_upsampling = FALSE;
    dec.dct_method = JDCT_ISLOW; // coded again: the exact transform loses least
    jpeg_start_decompress(&dec);
    JDIMENSION left = region.left, width = region.width;
    jpeg_crop_scanline(&dec, &left, &width);
    if (left > region.left || left + width < region.left + region.width) {
        setMessage(c.error.message, "JPEG columns could not be cropped");
        return false;
    }
    // A row as wide as the whole frame: merged upsampling has overrun
    // buffers of only the cropped width in some libjpeg-turbo releases.
    JSAMPARRAY row = (*dec.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&dec), JPOOL_IMAGE, dec.image_width * dec.output_components, 1);
    if (region.top > 0 && jpeg_skip_scanlines(&dec, region.top) != region.top) {
        setMessage(c.error.message, "JPEG rows could not be skipped");
        return false;
    }
    const JDIMENSION skip = (region.left - left) * 3;
    for (JDIMENSION y = 0; y < region.height; ++y) {
        if (jpeg_read_scanlines(&dec, row, 1) != 1) {
            setMessage(c.error.message, "JPEG data ended early");
            return false;
        }
        std::memcpy(region.pixels + y * region.stride, row[0] + skip, region.width * 3);
    }
    return true;
}

// Compresses the drawn region into c.regionBytes with the camera's
// quantisation tables, sampling and colour space, so its blocks can stand in
// for the camera's.
bool encodeRegion(JpegPatchCodecs &c, const Region &region)
{
    if (setjmp(c.error.jump))
        return false;
    jpeg_compress_struct &enc = c.region;
    jpeg_copy_critical_parameters(&c.source, &enc);
    enc.image_width = region.width;
    enc.image_height = region.height;
    enc.input_components = 3;
    enc.in_color_space = JCS_EXT_RGB;
    enc.dct_method = JDCT_ISLOW;
    enc.optimize_coding = FALSE;
    c.regionDestination.hint = qsizetype(region.width) * region.height;
    jpeg_start_compress(&enc, TRUE);
    while (enc.next_scanline < enc.image_height) {
        JSAMPROW row = region.pixels + enc.next_scanline * region.stride;
        jpeg_write_scanlines(&enc, &row, 1);
    }
    jpeg_finish_compress(&enc);
    return true;
}

// Whether draw() changed any pixel of a block's rectangle (clipped to the region).
bool blockDrawnOn(
    const Region &drawn, const std::uint8_t *before, JDIMENSION x, JDIMENSION y, JDIMENSION w, JDIMENSION h)
{
    const JDIMENSION right = std::min(x + w, drawn.width), bottom = std::min(y + h, drawn.height);
    for (JDIMENSION row = y; row < bottom; ++row) {
        const qsizetype offset = row * drawn.stride + x * 3;
        if (std::memcmp(drawn.pixels + offset, before + offset, (right - x) * 3) != 0)
            return true;
    }
    return false;
}

// Reads the region's coefficients back and puts the blocks draw() changed
// over the camera's at the same place, component by component. The region
// starts on an MCU boundary, so its block (bx, by) of component ci is the
// frame's (mcuX * h + bx, mcuY * v + by).
bool copyRegionBlocks(
    JpegPatchCodecs &c, jvirt_barray_ptr *frameBlocks, const Region &drawn, const std::uint8_t *before)
{
    if (setjmp(c.error.jump))
        return false;
    jpeg_decompress_struct &src = c.source;
    jpeg_decompress_struct &back = c.regionBlocks;
    jpeg_mem_src(&back, reinterpret_cast<const unsigned char *>(c.regionBytes.constData()),
        static_cast<unsigned long>(c.regionBytes.size()));
    jpeg_read_header(&back, TRUE);
    jvirt_barray_ptr *regionBlocks = jpeg_read_coefficients(&back);
    if (!regionBlocks || back.num_components != src.num_components) {
        setMessage(c.error.message, "re-coded region does not match the frame");
        return false;
    }
    const JDIMENSION mcuWidth = DCTSIZE * src.max_h_samp_factor, mcuHeight = DCTSIZE * src.max_v_samp_factor;
    for (int ci = 0; ci < src.num_components; ++ci) {
        const jpeg_component_info &to = src.comp_info[ci];
        const jpeg_component_info &from = back.comp_info[ci];
        if (to.h_samp_factor != from.h_samp_factor || to.v_samp_factor != from.v_samp_factor) {
            setMessage(c.error.message, "re-coded region does not match the frame");
            return false;
        }
        // Pixels a block of this component covers.
        const JDIMENSION blockWidth = mcuWidth / to.h_samp_factor, blockHeight = mcuHeight / to.v_samp_factor;
        const JDIMENSION firstColumn = drawn.left / mcuWidth * to.h_samp_factor;
        const JDIMENSION firstRow = drawn.top / mcuHeight * to.v_samp_factor;
        const JDIMENSION columns = std::min(from.width_in_blocks, to.width_in_blocks - firstColumn);
        const JDIMENSION rows = std::min(from.height_in_blocks, to.height_in_blocks - firstRow);
        for (JDIMENSION by = 0; by < rows; ++by) {
            JBLOCKARRAY fromRow =
                (*back.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&back), regionBlocks[ci], by, 1, FALSE);
            JBLOCKARRAY toRow = (*src.mem->access_virt_barray)(
                reinterpret_cast<j_common_ptr>(&src), frameBlocks[ci], firstRow + by, 1, TRUE);
            for (JDIMENSION bx = 0; bx < columns; ++bx) {
                if (blockDrawnOn(drawn, before, bx * blockWidth, by * blockHeight, blockWidth, blockHeight))
                    std::memcpy(toRow[0][firstColumn + bx], fromRow[0][bx], sizeof(JBLOCK));
            }
        }
    }
    return true;
}

// Writes the frame's coefficients as a baseline JPEG with the standard
// Huffman tables (always emitted: motion JPEG from cameras often has none).
bool writeOutput(JpegPatchCodecs &c, jvirt_barray_ptr *frameBlocks)
{
    if (setjmp(c.error.jump))
        return false;
    jpeg_compress_struct &enc = c.output;
    jpeg_copy_critical_parameters(&c.source, &enc);
    enc.optimize_coding = FALSE; // would cost another pass over every block
    enc.arith_code = FALSE;
    enc.restart_interval = 0;
    jpeg_write_coefficients(&enc, frameBlocks);
    jpeg_finish_compress(&enc);
    return true;
}

} // namespace

JpegBlockPatcher::JpegBlockPatcher()
{
    auto codecs = std::make_unique<JpegPatchCodecs>();
    if (createCodecs(*codecs))
        m_codecs = std::move(codecs);
}

JpegBlockPatcher::~JpegBlockPatcher() = default;

bool JpegBlockPatcher::patch(
    const std::uint8_t *jpeg, std::size_t size, const QRect &area, const Draw &draw, QByteArray &out)
{
    emptyBytes(out);
    if (!m_codecs) {
        m_lastError = QStringLiteral("libjpeg could not be set up");
        return false;
    }
    if (!jpeg || size == 0 || size > 0x7fffffffu) {
        m_lastError = QStringLiteral("no JPEG data");
        return false;
    }
    JpegPatchCodecs &c = *m_codecs;
    struct Reset {
        JpegPatchCodecs &codecs;
        ~Reset() { codecs.abortAll(); }
    } reset{c};
    const auto fail = [&](const char *why) {
        m_lastError = QString::fromLocal8Bit(why);
        emptyBytes(out);
        return false;
    };

    c.error.message[0] = '\0';
    jvirt_barray_ptr *frameBlocks = readSource(c, jpeg, size);
    if (!frameBlocks)
        return fail(c.error.message);
    const int frameWidth = static_cast<int>(c.source.image_width);
    const int frameHeight = static_cast<int>(c.source.image_height);
    const QRect clipped = area.intersected(QRect(0, 0, frameWidth, frameHeight));
    if (!clipped.isEmpty() && draw) {
        // Whole MCUs: a chroma block spans all of one.
        const int mcuWidth = DCTSIZE * c.source.max_h_samp_factor;
        const int mcuHeight = DCTSIZE * c.source.max_v_samp_factor;
        const int left = clipped.x() / mcuWidth * mcuWidth;
        const int top = clipped.y() / mcuHeight * mcuHeight;
        const int right = std::min((clipped.x() + clipped.width() + mcuWidth - 1) / mcuWidth * mcuWidth, frameWidth);
        const int bottom =
            std::min((clipped.y() + clipped.height() + mcuHeight - 1) / mcuHeight * mcuHeight, frameHeight);
        const QSize regionSize(right - left, bottom - top);
        try {
            if (c.drawn.size() != regionSize || c.drawn.format() != QImage::Format_RGB888 || !c.drawn.isDetached())
                c.drawn = QImage(regionSize, QImage::Format_RGB888);
            if (c.before.size() != regionSize || c.before.format() != QImage::Format_RGB888 || !c.before.isDetached())
                c.before = QImage(regionSize, QImage::Format_RGB888);
            if (c.drawn.isNull() || c.before.isNull())
                return fail("out of memory");
            Region region{JDIMENSION(left), JDIMENSION(top), JDIMENSION(regionSize.width()),
                JDIMENSION(regionSize.height()), c.drawn.bits(), c.drawn.bytesPerLine()};
            if (!decodePixels(c, jpeg, size, region))
                return fail(c.error.message);
            std::memcpy(c.before.bits(), c.drawn.constBits(), static_cast<size_t>(c.drawn.sizeInBytes()));
            draw(c.drawn, QPoint(left, top));
            if (c.drawn.size() != regionSize || c.drawn.format() != QImage::Format_RGB888
                || c.drawn.bytesPerLine() != c.before.bytesPerLine())
                return fail("the overlay changed the picture's size or format");
            // draw() may have kept a share of the picture: the pointer is
            // read again without detaching.
            region.pixels = const_cast<std::uint8_t *>(c.drawn.constBits());
            if (!encodeRegion(c, region) || !copyRegionBlocks(c, frameBlocks, region, c.before.constBits()))
                return fail(c.error.message);
        } catch (...) {
            return fail("drawing the overlay failed");
        }
    }
    c.outputDestination.bytes = &out;
    const auto bytes = static_cast<qsizetype>(size); // at most 2 GB, checked above
    c.outputDestination.hint = bytes + bytes / 4 + 1024;
    if (!writeOutput(c, frameBlocks))
        return fail(c.error.message);
    m_lastError.clear();
    return true;
}
