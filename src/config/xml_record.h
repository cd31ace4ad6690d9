#pragma once
// XML-backed records: every persistent object writes itself as an element
// tree and reads itself back from one. The written text is exact (no
// declaration, no indentation, start and end tag for every element) because
// the files are compared and edited by other tools; reading is tolerant.

#include "config/xml_field.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string_view>
#include <vector>

// Raised while reading an element (the strict boolean); it ends the reading
// of that element only.
class XmlReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when a record cannot be written to its file.
class XmlWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class XmlLoadResult {
    Loaded, // the file was parsed and read
    Missing, // no file: nothing happened
    Failed // the file exists but could not be read or parsed
};

class XmlRecord {
public:
    XmlRecord();
    virtual ~XmlRecord();
    XmlRecord(const XmlRecord &) = delete;
    XmlRecord &operator=(const XmlRecord &) = delete;

    // Builds the record's element tree into its own document and returns
    // the root; a later build of the same record invalidates it.
    virtual pugi::xml_node getAsXml();
    // Reads the fields from an element (or from its direct child carrying
    // the record's element name).
    virtual void setAsXml(pugi::xml_node element);

    pugi::xml_node asXml() { return getAsXml(); }
    // Copy through the XML form: every field, identities included.
    void assignFrom(XmlRecord &source) { setAsXml(source.getAsXml()); }

    // The file form of the current document element (no line break at the end).
    QString asString() const;
    // Replaces the document by the parsed text; reads no field.
    void setAsString(const QString &text);

    pugi::xml_document &xmlDocument() { return *m_document; }

    // Reads the file into the record; every error is swallowed. The result
    // tells a caller that must protect an unreadable file what happened.
    XmlLoadResult loadFromFile(const QString &path);
    // Writes the record atomically (temporary file, flush, rename), creating
    // missing folders. ownerOnly creates the file readable by its owner only.
    // Throws XmlWriteError.
    void saveToFile(const QString &path, bool ownerOnly = false);

    // Text conversions shared by every record.
    static int32_t textToInt(const QString &text, int32_t fallback);
    static bool tryTextToInt(const QString &text, int32_t &value);
    static bool textToBool(const QString &text, bool fallback);
    static bool textToStrictBool(const QString &text); // throws XmlReadError
    static double textToDouble(const QString &text, double fallback);

    // The exact file text of an element: start and end tag for every
    // element, "&amp;" "&lt;" "&gt;" "&#xD;" escapes, nothing between tags.
    static std::string elementToText(pugi::xml_node element);
    // Appends UTF-8 text with the file form's escapes.
    static void appendEscapedText(std::string &out, const char *begin, const char *end);

    static pugi::xml_node findChildElement(pugi::xml_node element, const char *name);
    static QString elementText(pugi::xml_node element);

protected:
    pugi::xml_node addElement(const char *name, const QString &text, pugi::xml_node parent = {});
    pugi::xml_node addBoolElement(const char *name, bool value, pugi::xml_node parent = {});
    // The "-1" and "0" form some fields keep.
    pugi::xml_node addNumericBoolElement(const char *name, bool value, pugi::xml_node parent = {});
    pugi::xml_node addIntElement(const char *name, int64_t value, pugi::xml_node parent = {});
    pugi::xml_node addDoubleElement(const char *name, double value, pugi::xml_node parent = {});
    pugi::xml_node importElement(pugi::xml_node source, pugi::xml_node parent);

    // A record that lists its elements in one table (see xml_field.h):
    // builds its element with one child per field, in table order.
    template <typename Record>
    pugi::xml_node writeFields(const char *recordName, Record &record, XmlFields<std::type_identity_t<Record>> fields);
    // Reads every element the table names, as readElements does.
    template <typename Record>
    static void readFields(
        pugi::xml_node element, const char *recordName, Record &record, XmlFields<std::type_identity_t<Record>> fields);

    // Step 2 of reading: the element itself when it carries the name, else
    // its first direct child of that name, else none.
    static pugi::xml_node recordElement(pugi::xml_node element, const char *recordName);

    // Steps 2 to 5 of reading: finds the record's element, then calls
    // onChild(name, child, text) for each child element in document order.
    // A read error ends this element only; what was read stays.
    template <typename OnChild>
    static void readElements(pugi::xml_node element, const char *recordName, OnChild &&onChild)
    {
        element = recordElement(element, recordName);
        if (!element)
            return;
        try {
            for (pugi::xml_node child : element.children())
                if (child.type() == pugi::node_element)
                    onChild(std::string_view(child.name()), child, elementText(child));
        } catch (const XmlReadError &) {
        }
    }

private:
    std::unique_ptr<pugi::xml_document> m_document;
};

// A record that also owns an ordered list of child records.
class XmlRecordList : public XmlRecord {
public:
    XmlRecordList();
    ~XmlRecordList() override;

    // Reading a list always starts from an empty list.
    void setAsXml(pugi::xml_node element) override;

    void clearItems();
    int addItem(XmlRecord *item); // takes ownership; returns its index
    int removeItem(XmlRecord *item); // destroys it; returns its former index or -1
    int itemCount() const { return static_cast<int>(m_items.size()); }
    int indexOfItem(const XmlRecord *item) const;
    void exchangeItems(int a, int b);

protected:
    XmlRecord *itemAt(int index) const;
    // Appends every item's tree under the root, in list order.
    void importItems(pugi::xml_node root);

private:
    std::vector<std::unique_ptr<XmlRecord>> m_items;
};

// Typed accessor helper for concrete lists.
template <typename T> class TypedXmlRecordList : public XmlRecordList {
public:
    using Item = T;
    T *at(int index) const { return static_cast<T *>(itemAt(index)); }
};

template <typename Record>
pugi::xml_node XmlRecord::writeFields(
    const char *recordName, Record &record, XmlFields<std::type_identity_t<Record>> fields)
{
    m_document->reset();
    pugi::xml_node root = addElement(recordName, {});
    for (const XmlField<Record> &field : fields) {
        switch (field.form) {
        case XmlForm::Text: addElement(field.name, field.template value<QString>(record), root); break;
        case XmlForm::Int: addIntElement(field.name, field.intValue(record), root); break;
        case XmlForm::Double: addDoubleElement(field.name, field.template value<double>(record), root); break;
        case XmlForm::Bool:
        case XmlForm::StrictBool: addBoolElement(field.name, field.template value<bool>(record), root); break;
        case XmlForm::NumericBool: addNumericBoolElement(field.name, field.template value<bool>(record), root); break;
        case XmlForm::Record: importElement(field.nested(record).getAsXml(), root); break;
        case XmlForm::Items:
            if constexpr (requires { typename Record::Item; }) {
                for (int i = 0; i < record.itemCount(); ++i)
                    importElement(record.at(i)->getAsXml(), root);
            }
            break;
        }
    }
    return root;
}

template <typename Record>
void XmlRecord::readFields(
    pugi::xml_node element, const char *recordName, Record &record, XmlFields<std::type_identity_t<Record>> fields)
{
    size_t next = 0;
    readElements(element, recordName, [&](std::string_view tag, pugi::xml_node child, const QString &text) {
        const XmlField<Record> *field = findXmlField(fields, tag, next);
        if (!field)
            return;
        switch (field->form) {
        case XmlForm::Text: field->template value<QString>(record) = text; break;
        case XmlForm::Int: field->setInt(record, textToInt(text, field->fallbackFor(record))); break;
        case XmlForm::Double: field->template value<double>(record) = textToDouble(text, 0); break;
        case XmlForm::Bool:
        case XmlForm::NumericBool: field->template value<bool>(record) = textToBool(text, false); break;
        case XmlForm::StrictBool: field->template value<bool>(record) = textToStrictBool(text); break;
        case XmlForm::Record: field->nested(record).setAsXml(child); break;
        case XmlForm::Items:
            if constexpr (requires { typename Record::Item; }) {
                auto *item = new typename Record::Item;
                record.addItem(item);
                item->setAsXml(child);
            }
            break;
        }
    });
}
