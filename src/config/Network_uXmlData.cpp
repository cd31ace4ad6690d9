/*
 * Turns records into pugixml element trees and back. Each TXmlData owns one document. GetAsXML
 * rebuilds the document, and SetAsXML reads fields from an element. LoadFromFile parses into a
 * fresh document that replaces the old one only when parsing succeeds, then hands its root to
 * SetAsXML. SaveToFile rebuilds the tree, renders it through writeElement and passes the text to
 * vs::replaceFile. TObjectsListXmlData adds an owned, ordered vector of child records whose trees
 * ImportItems copies into the list's own document.
 */
#include "config/Network_uXmlData.h"

#include "common/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <limits>

namespace {

// Whitespace-only text that is an element's only child is a value (a blank
// string field); whitespace between elements is layout and is dropped.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Writes a start and an end tag even for an empty element, so a childless "a" becomes "<a></a>".
// Only the name and the element, text and CDATA children are written, so attributes and comments
// are dropped and CDATA comes out as escaped text.
void writeElement(std::string &out, pugi::xml_node element)
{
    out += '<';
    out += element.name();
    out += '>';
    for (pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_element)
            writeElement(out, child);
        else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            TXmlData::AppendEscapedText(out, child.value(), child.value() + std::strlen(child.value()));
    }
    out += "</";
    out += element.name();
    out += '>';
}

} // namespace

TXmlData::TXmlData() : m_document(std::make_unique<pugi::xml_document>()) {}

TXmlData::~TXmlData() = default;

// The reset clears the tree, so nodes returned by an earlier call no longer refer to anything. In
// this base form nothing is added afterwards, so the returned node is null.
pugi::xml_node TXmlData::GetAsXML()
{
    m_document->reset();
    return m_document->document_element();
}

void TXmlData::SetAsXML(pugi::xml_node) {}

// Renders whatever was last built or loaded, without calling GetAsXML. An empty document gives an
// empty string.
QString TXmlData::AsString() const
{
    return QString::fromStdString(ElementToText(m_document->document_element()));
}

void TXmlData::SetAsString(const QString &text)
{
    auto doc = std::make_unique<pugi::xml_document>();
    const QByteArray utf8 = text.toUtf8();
    doc->load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), kParseOptions, pugi::encoding_utf8);
    m_document = std::move(doc);
}

// Parsing goes into a separate document, so a read or parse failure leaves the current document as
// it was. The encoding is left to pugixml's detection. An exception from allocation or from a
// derived SetAsXML also becomes Failed.
TXmlLoadResult TXmlData::LoadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return TXmlLoadResult::Missing;
    try {
        if (!file.open(QIODevice::ReadOnly))
            return TXmlLoadResult::Failed;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return TXmlLoadResult::Failed;
        auto doc = std::make_unique<pugi::xml_document>();
        const pugi::xml_parse_result parsed =
            doc->load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), kParseOptions);
        if (!parsed)
            return TXmlLoadResult::Failed;
        m_document = std::move(doc);
        SetAsXML(m_document->document_element());
        return TXmlLoadResult::Loaded;
    } catch (const std::exception &) {
        return TXmlLoadResult::Failed;
    }
}

// The folder is created first because the replacement file is written inside it. Unlike AsString,
// the file ends with CR LF.
void TXmlData::SaveToFile(const QString &path, bool ownerOnly)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw EXmlWriteError("Cannot create folder " + info.absolutePath().toStdString());

    std::string text = ElementToText(GetAsXML());
    text += "\r\n";

    // A crash or a full disk must never leave a truncated file behind.
    const QString error =
        vs::replaceFile(path, text, ownerOnly ? vs::FileAccess::OwnerOnly : vs::FileAccess::Default);
    if (!error.isEmpty())
        throw EXmlWriteError(error.toStdString());
}

// Skips leading spaces (not trailing ones) and an optional sign, then reads decimal digits, or hex
// digits after "0x", "$", "x" or "X". " 42" gives 42 and "-$10" gives -16. "0" stays decimal
// because "0x" needs two characters. "42 " fails. value is written only on success.
bool TXmlData::TryTextToInt(const QString &text, int32_t &value)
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
    if (text.mid(i, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0) {
        base = 16;
        i += 2;
    } else if (i < text.size() && (text.at(i) == QLatin1Char('$') || text.at(i) == QLatin1Char('x') ||
                                   text.at(i) == QLatin1Char('X'))) {
        base = 16;
        ++i;
    }
    // A sign or prefix with no digits after it, such as "-" or "$", fails here.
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
        // This check runs after every digit, so the 64-bit accumulator cannot overflow.
        // "$100000000" fails.
        if (magnitude > 0xFFFFFFFFull)
            return false;
    }
    if (base == 16 && !negative) {
        // Hexadecimal text up to 8 digits is a bit pattern, as "$FFFFFFFF" is -1.
        value = static_cast<int32_t>(static_cast<uint32_t>(magnitude));
        return true;
    }
    // Decimal and negative hex values must fit int32. "2147483648" fails, while "-2147483648" and
    // "-$80000000" both give the minimum.
    const int64_t signedValue = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (signedValue < std::numeric_limits<int32_t>::min() || signedValue > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(signedValue);
    return true;
}

int32_t TXmlData::TextToInt(const QString &text, int32_t fallback)
{
    int32_t value = 0;
    return TryTextToInt(text, value) ? value : fallback;
}

namespace {

// Returns 1 for true, 0 for false, -1 when the text is no boolean form.
int boolForm(const QString &text)
{
    // "True" and "False" match in any letter case, but only without surrounding spaces. " true "
    // falls through to the number test and is no boolean form. Numbers count by value: "0" and
    // "0.0" are false, and "2.5" and "-1" are true.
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

bool TXmlData::TextToBool(const QString &text, bool fallback)
{
    const int form = boolForm(text);
    return form < 0 ? fallback : form == 1;
}

// ReadElements catches this exception, which ends the current element but keeps the fields already
// read.
bool TXmlData::TextToStrictBool(const QString &text)
{
    const int form = boolForm(text);
    if (form < 0)
        throw EXmlReadError("'" + text.toStdString() + "' is not a valid boolean value");
    return form == 1;
}

// Works byte by byte, so UTF-8 sequences pass through unchanged. Quotes need no escape because
// only element text is written.
void TXmlData::AppendEscapedText(std::string &out, const char *begin, const char *end)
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

std::string TXmlData::ElementToText(pugi::xml_node element)
{
    std::string out;
    if (element)
        writeElement(out, element);
    return out;
}

// Returns the first direct child whose name matches exactly, letter case included. A null element
// or no match gives a null node.
pugi::xml_node TXmlData::FindChildElement(pugi::xml_node element, const char *name)
{
    if (!element)
        return {};
    for (pugi::xml_node child : element.children())
        if (std::strcmp(child.name(), name) == 0)
            return child;
    return {};
}

// Joins only direct text and CDATA children, so "<a>x<b>y</b>z</a>" gives "xz".
QString TXmlData::ElementText(pugi::xml_node element)
{
    if (!element)
        return {};
    std::string text;
    for (pugi::xml_node child : element.children())
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            text += child.value();
    return QString::fromStdString(text);
}

// Falls back to the document element, then to the document itself, so the first call without a
// parent creates the root. Empty text adds no text child.
pugi::xml_node TXmlData::AddElement(const char *name, const QString &text, pugi::xml_node parent)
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

pugi::xml_node TXmlData::AddBoolElement(const char *name, bool value, pugi::xml_node parent)
{
    return AddElement(name, value ? QStringLiteral("True") : QStringLiteral("False"), parent);
}

pugi::xml_node TXmlData::AddIntElement(const char *name, int64_t value, pugi::xml_node parent)
{
    return AddElement(name, QString::number(value), parent);
}

// The copy puts the joined text before all child elements and drops attributes, so "<a>x<b/>z</a>"
// becomes "<a>xz<b/></a>".
pugi::xml_node TXmlData::ImportElement(pugi::xml_node source, pugi::xml_node parent)
{
    pugi::xml_node copy = AddElement(source.name(), ElementText(source), parent);
    for (pugi::xml_node child : source.children())
        if (child.type() == pugi::node_element)
            ImportElement(child, copy);
    return copy;
}

pugi::xml_node TXmlData::RecordElement(pugi::xml_node element, const char *recordName)
{
    if (!element)
        return {};
    if (std::strcmp(element.name(), recordName) == 0)
        return element;
    return FindChildElement(element, recordName);
}

TObjectsListXmlData::TObjectsListXmlData() = default;
TObjectsListXmlData::~TObjectsListXmlData() = default;

// The existing items are destroyed before the base reads the element.
void TObjectsListXmlData::SetAsXML(pugi::xml_node element)
{
    ClearItems();
    TXmlData::SetAsXML(element);
}

void TObjectsListXmlData::ClearItems() { m_items.clear(); }

// From here the vector owns the item, so an item must not be added twice or be owned elsewhere.
int TObjectsListXmlData::AddItem(TXmlData *item)
{
    m_items.emplace_back(item);
    return ItemCount() - 1;
}

// Erasing destroys the item. A pointer that is not in the list returns -1 and stays with the
// caller.
int TObjectsListXmlData::RemoveItem(TXmlData *item)
{
    const int index = IndexOfItem(item);
    if (index >= 0)
        m_items.erase(m_items.begin() + index);
    return index;
}

int TObjectsListXmlData::IndexOfItem(const TXmlData *item) const
{
    for (int i = 0; i < ItemCount(); ++i)
        if (m_items[static_cast<size_t>(i)].get() == item)
            return i;
    return -1;
}

void TObjectsListXmlData::ExchangeItems(int a, int b)
{
    std::swap(m_items.at(static_cast<size_t>(a)), m_items.at(static_cast<size_t>(b)));
}

TXmlData *TObjectsListXmlData::ItemAt(int index) const
{
    if (index < 0 || index >= ItemCount())
        return nullptr;
    return m_items[static_cast<size_t>(index)].get();
}

// Each item rebuilds its own document, and the tree is copied into this document, so the copies
// outlive the item's next rebuild.
void TObjectsListXmlData::ImportItems(pugi::xml_node root)
{
    for (auto &item : m_items)
        ImportElement(item->GetAsXML(), root);
}
