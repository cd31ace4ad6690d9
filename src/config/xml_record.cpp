/*
 * Each record keeps its own pugixml document. getAsXml builds the record's tree into that
 * document, and setAsXml reads fields back from an element. loadFromFile parses into a fresh
 * document and swaps it in only when parsing succeeds, then calls the virtual setAsXml. saveToFile
 * rebuilds the tree, writes it as exact text through writeElement, and replaces the file in one
 * step. The text-to-value conversions accept lenient forms and fall back instead of failing,
 * except the strict boolean. XmlRecordList owns its items through unique pointers, so removing or
 * clearing destroys them.
 */
#include "config/xml_record.h"

#include "common/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cstring>
#include <limits>

namespace {

// Whitespace-only text that is an element's only child is a value (a blank
// string field); whitespace between elements is layout and is dropped.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Writes a start and an end tag for every element, so an empty element comes out as "<A></A>",
// never "<A/>". Attributes, comments and processing instructions are not written. Text and CDATA
// children are escaped in place, in document order.
void writeElement(std::string &out, pugi::xml_node element)
{
    out += '<';
    out += element.name();
    out += '>';
    for (pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_element)
            writeElement(out, child);
        else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            XmlRecord::appendEscapedText(out, child.value(), child.value() + std::strlen(child.value()));
    }
    out += "</";
    out += element.name();
    out += '>';
}

} // namespace

// The document pointer is never null: setAsString and loadFromFile only swap in another document.
XmlRecord::XmlRecord() : m_document(std::make_unique<pugi::xml_document>()) { }

XmlRecord::~XmlRecord() = default;

// After reset the document has no element, so the base returns a null node; derived records build
// their tree through writeFields.
pugi::xml_node XmlRecord::getAsXml()
{
    m_document->reset();
    return m_document->document_element();
}

// The base reads nothing; XmlRecordList calls it only after clearing its items.
void XmlRecord::setAsXml(pugi::xml_node) { }

// Serialises whatever the document holds now, either the last tree built or the last text parsed;
// it does not rebuild from the fields.
QString XmlRecord::asString() const { return QString::fromStdString(elementToText(m_document->document_element())); }

void XmlRecord::setAsString(const QString &text)
{
    // The parse result is not checked, and the new document replaces the old one in every case.
    auto doc = std::make_unique<pugi::xml_document>();
    const QByteArray utf8 = text.toUtf8();
    doc->load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), kParseOptions, pugi::encoding_utf8);
    m_document = std::move(doc);
}

XmlLoadResult XmlRecord::loadFromFile(const QString &path)
{
    QFile file(path);
    // Checked before opening so the caller can tell an absent file (Missing) from an unreadable
    // one (Failed).
    if (!file.exists())
        return XmlLoadResult::Missing;
    try {
        if (!file.open(QIODevice::ReadOnly))
            return XmlLoadResult::Failed;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return XmlLoadResult::Failed;
        // Parsed into a separate document, so a failed parse leaves both the current document and
        // the fields as they were.
        auto doc = std::make_unique<pugi::xml_document>();
        const pugi::xml_parse_result parsed =
            doc->load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), kParseOptions);
        if (!parsed)
            return XmlLoadResult::Failed;
        m_document = std::move(doc);
        // Fields are read only after the swap. The call is virtual, so the derived record's reader
        // runs.
        setAsXml(m_document->document_element());
        return XmlLoadResult::Loaded;
    } catch (const std::exception &) {
        return XmlLoadResult::Failed;
    }
}

void XmlRecord::saveToFile(const QString &path, bool ownerOnly)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw XmlWriteError("Cannot create folder " + info.absolutePath().toStdString());

    // getAsXml rebuilds the record's document; the file then ends with CR LF, which asString
    // leaves off.
    std::string text = elementToText(getAsXml());
    text += "\r\n";

    // A crash or a full disk must never leave a truncated file behind.
    const QString error = dataFiles::replaceFile(path, text, ownerOnly ? FileAccess::OwnerOnly : FileAccess::Default);
    if (!error.isEmpty())
        throw XmlWriteError(error.toStdString());
}

// Only leading spaces are skipped, and trailing text fails. Examples: "  -12" gives -12; "$FF"
// gives 255; "-0x10" gives -16; "2147483648" fails; "-2147483648" fits. A bare "0x" or "-" fails.
bool XmlRecord::tryTextToInt(const QString &text, int32_t &value)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i) == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    int base = 10;
    // "0x" is tested before the one-character prefixes, so "0x1F" drops both characters; "x1F" and
    // "$1F" read as 31 too.
    if (text.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    } else if (i < text.size()
        && (text.at(i) == QLatin1Char('$') || text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'))) {
        base = 16;
        ++i;
    }
    if (i >= text.size())
        return false;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int d = -1;
        if (c >= u'0' && c <= u'9')
            d = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            d = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            d = c - u'A' + 10;
        if (d < 0)
            return false;
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        // Checked after each digit. Before a multiply the value is at most 0xFFFFFFFF, so
        // magnitude * 16 + 15 cannot overflow 64 bits.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    if (base == 16 && !negative) {
        // Hexadecimal text up to 8 digits is a bit pattern, as "$FFFFFFFF" is -1.
        value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
        return true;
    }
    const int64_t signedValue = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (signedValue < std::numeric_limits<int32_t>::min() || signedValue > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

int32_t XmlRecord::textToInt(const QString &text, int32_t fallback)
{
    int32_t value = 0;
    return tryTextToInt(text, value) ? value : fallback;
}

namespace {

// Returns 1 for true, 0 for false, -1 when the text is no boolean form.
int boolForm(const QString &text)
{
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return 1;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return 0;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return -1;
    bool ok = false;
    const double number = trimmed.toDouble(&ok);
    if (!ok)
        return -1;
    return number != 0.0 ? 1 : 0;
}

} // namespace

bool XmlRecord::textToBool(const QString &text, bool fallback)
{
    const int form = boolForm(text);
    return form < 0 ? fallback : form == 1;
}

bool XmlRecord::textToStrictBool(const QString &text)
{
    const int form = boolForm(text);
    if (form < 0)
        throw XmlReadError("'" + text.toStdString() + "' is not a valid boolean value");
    return form == 1;
}

// from_chars accepts no leading '+' and no hex prefix. "1e3" reads 1000, " 1.5" reads 1.5, and
// "1.5 " or an out-of-range value gives the fallback.
double XmlRecord::textToDouble(const QString &text, double fallback)
{
    // As for whole numbers: blanks may lead, nothing may follow.
    const QByteArray latin = text.toLatin1();
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    while (begin < end && *begin == ' ')
        ++begin;
    double value = 0;
    const auto read = std::from_chars(begin, end, value);
    return (read.ec == std::errc() && read.ptr == end) ? value : fallback;
}

// Quotes need no escape because only element text is written, never attributes. Other bytes, UTF-8
// included, are copied unchanged.
void XmlRecord::appendEscapedText(std::string &out, const char *begin, const char *end)
{
    for (const char *p = begin; p < end; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // A bare CR would come back as LF after parsing.
        case '\r': out += "&#xD;"; break;
        default: out += *p;
        }
    }
}

std::string XmlRecord::elementToText(pugi::xml_node element)
{
    std::string out;
    if (element)
        writeElement(out, element);
    return out;
}

pugi::xml_node XmlRecord::findChildElement(pugi::xml_node element, const char *name)
{
    if (!element)
        return {};
    for (pugi::xml_node child : element.children())
        if (std::strcmp(child.name(), name) == 0)
            return child;
    return {};
}

// Joins only direct text and CDATA children. For <A>x<B>y</B>z</A> the result is "xz".
QString XmlRecord::elementText(pugi::xml_node element)
{
    if (!element)
        return {};
    std::string text;
    for (pugi::xml_node child : element.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return QString::fromStdString(text);
}

// With no parent, the element goes under the document element, or under the document itself when
// it has none, so the first call creates the root. Empty text adds no text node.
pugi::xml_node XmlRecord::addElement(const char *name, const QString &text, pugi::xml_node parent)
{
    pugi::xml_node target = parent;
    if (!target)
        target = m_document->document_element();
    if (!target)
        target = *m_document;
    pugi::xml_node element = target.append_child(name);
    if (!text.isEmpty())
        element.append_child(pugi::node_pcdata).set_value(text.toUtf8().constData());
    return element;
}

pugi::xml_node XmlRecord::addBoolElement(const char *name, bool value, pugi::xml_node parent)
{
    return addElement(name, value ? QStringLiteral("True") : QStringLiteral("False"), parent);
}

pugi::xml_node XmlRecord::addNumericBoolElement(const char *name, bool value, pugi::xml_node parent)
{
    return addElement(name, value ? QStringLiteral("-1") : QStringLiteral("0"), parent);
}

pugi::xml_node XmlRecord::addIntElement(const char *name, int64_t value, pugi::xml_node parent)
{
    return addElement(name, QString::number(value), parent);
}

pugi::xml_node XmlRecord::addDoubleElement(const char *name, double value, pugi::xml_node parent)
{
    // The shortest text that reads back to the same number.
    char text[32];
    // to_chars with no format writes the shortest text that round-trips; that text always fits in
    // 32 characters.
    const char *end = std::to_chars(text, text + sizeof text, value).ptr;
    return addElement(name, QString::fromLatin1(text, end - text), parent);
}

// Copies the name, the joined direct text and, recursively, the child elements. Text that sat
// between children ends up before them, and attributes are not copied.
pugi::xml_node XmlRecord::importElement(pugi::xml_node source, pugi::xml_node parent)
{
    pugi::xml_node copy = addElement(source.name(), elementText(source), parent);
    for (pugi::xml_node child : source.children())
        if (child.type() == pugi::node_element)
            importElement(child, copy);
    return copy;
}

pugi::xml_node XmlRecord::recordElement(pugi::xml_node element, const char *recordName)
{
    if (!element)
        return {};
    if (std::strcmp(element.name(), recordName) == 0)
        return element;
    return findChildElement(element, recordName);
}

XmlRecordList::XmlRecordList() = default;
XmlRecordList::~XmlRecordList() = default;

// Clearing first means every item read is appended to an empty list.
void XmlRecordList::setAsXml(pugi::xml_node element)
{
    clearItems();
    XmlRecord::setAsXml(element);
}

void XmlRecordList::clearItems() { m_items.clear(); }

int XmlRecordList::addItem(XmlRecord *item)
{
    m_items.emplace_back(item);
    return itemCount() - 1;
}

// Erasing the owning pointer destroys the item. A pointer not in the list changes nothing and
// gives -1.
int XmlRecordList::removeItem(XmlRecord *item)
{
    const int index = indexOfItem(item);
    if (index >= 0)
        m_items.erase(m_items.begin() + index);
    return index;
}

int XmlRecordList::indexOfItem(const XmlRecord *item) const
{
    for (int i = 0; i < itemCount(); ++i)
        if (m_items[static_cast<size_t>(i)].get() == item)
            return i;
    return -1;
}

void XmlRecordList::exchangeItems(int a, int b)
{
    // at() throws std::out_of_range for an index outside the list.
    std::swap(m_items.at(static_cast<size_t>(a)), m_items.at(static_cast<size_t>(b)));
}

XmlRecord *XmlRecordList::itemAt(int index) const
{
    if (index < 0 || index >= itemCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

void XmlRecordList::importItems(pugi::xml_node root)
{
    // Each item rebuilds its own document, and its tree is copied under root, so the copy stays
    // valid when the item builds again.
    for (auto &item : m_items)
        importElement(item->getAsXml(), root);
}
