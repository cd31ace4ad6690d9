#pragma once
// XML-backed records: every persistent object writes itself as an element
// tree and reads itself back from one. The written text is exact (no
// declaration, no indentation, start and end tag for every element) because
// the files are compared and edited by other tools; reading is tolerant.

#include <QString>
#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string_view>
#include <vector>

// Raised while reading an element (the strict boolean); it ends the reading
// of that element only.
class EXmlReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised when a record cannot be written to its file.
class EXmlWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TXmlLoadResult {
    Loaded,   // the file was parsed and read
    Missing,  // no file: nothing happened
    Failed    // the file exists but could not be read or parsed
};

class TXmlData {
public:
    TXmlData();
    virtual ~TXmlData();
    TXmlData(const TXmlData &) = delete;
    TXmlData &operator=(const TXmlData &) = delete;

    // Builds the record's element tree into its own document and returns
    // the root; a later build of the same record invalidates it.
    virtual pugi::xml_node GetAsXML();
    // Reads the fields from an element (or from its direct child carrying
    // the record's element name).
    virtual void SetAsXML(pugi::xml_node element);

    pugi::xml_node AsXML() { return GetAsXML(); }
    // Copy through the XML form: every field, identities included.
    void AssignFrom(TXmlData &source) { SetAsXML(source.GetAsXML()); }

    // The file form of the current document element (no line break at the end).
    QString AsString() const;
    // Replaces the document by the parsed text; reads no field.
    void SetAsString(const QString &text);

    pugi::xml_document &XMLDocument() { return *m_document; }

    // Reads the file into the record; every error is swallowed. The result
    // tells a caller that must protect an unreadable file what happened.
    TXmlLoadResult LoadFromFile(const QString &path);
    // Writes the record atomically (temporary file, flush, rename), creating
    // missing folders. ownerOnly creates the file readable by its owner only.
    // Throws EXmlWriteError.
    void SaveToFile(const QString &path, bool ownerOnly = false);

    // Text conversions shared by every record.
    static int32_t TextToInt(const QString &text, int32_t fallback);
    static bool TryTextToInt(const QString &text, int32_t &value);
    static bool TextToBool(const QString &text, bool fallback);
    static bool TextToStrictBool(const QString &text); // throws EXmlReadError

    // The exact file text of an element: start and end tag for every
    // element, "&amp;" "&lt;" "&gt;" "&#xD;" escapes, nothing between tags.
    static std::string ElementToText(pugi::xml_node element);
    // Appends UTF-8 text with the file form's escapes.
    static void AppendEscapedText(std::string &out, const char *begin, const char *end);

    static pugi::xml_node FindChildElement(pugi::xml_node element, const char *name);
    static QString ElementText(pugi::xml_node element);

protected:
    pugi::xml_node AddElement(const char *name, const QString &text, pugi::xml_node parent = {});
    pugi::xml_node AddBoolElement(const char *name, bool value, pugi::xml_node parent = {});
    pugi::xml_node AddIntElement(const char *name, int64_t value, pugi::xml_node parent = {});
    pugi::xml_node ImportElement(pugi::xml_node source, pugi::xml_node parent);

    // Step 2 of reading: the element itself when it carries the name, else
    // its first direct child of that name, else none.
    static pugi::xml_node RecordElement(pugi::xml_node element, const char *recordName);

    // Steps 2 to 5 of reading: finds the record's element, then calls
    // onChild(name, child, text) for each child element in document order.
    // A read error ends this element only; what was read stays.
    template <typename OnChild>
    static void ReadElements(pugi::xml_node element, const char *recordName, OnChild &&onChild)
    {
        element = RecordElement(element, recordName);
        if (!element)
            return;
        try {
            for (pugi::xml_node child : element.children())
                if (child.type() == pugi::node_element)
                    onChild(std::string_view(child.name()), child, ElementText(child));
        } catch (const EXmlReadError &) {
        }
    }

private:
    std::unique_ptr<pugi::xml_document> m_document;
};

// A record that also owns an ordered list of child records.
class TObjectsListXmlData : public TXmlData {
public:
    TObjectsListXmlData();
    ~TObjectsListXmlData() override;

    // Reading a list always starts from an empty list.
    void SetAsXML(pugi::xml_node element) override;

    void ClearItems();
    int AddItem(TXmlData *item);      // takes ownership; returns its index
    int RemoveItem(TXmlData *item);   // destroys it; returns its former index or -1
    int ItemCount() const { return static_cast<int>(m_items.size()); }
    int IndexOfItem(const TXmlData *item) const;
    void ExchangeItems(int a, int b);

protected:
    TXmlData *ItemAt(int index) const;
    // Appends every item's tree under the root, in list order.
    void ImportItems(pugi::xml_node root);

private:
    std::vector<std::unique_ptr<TXmlData>> m_items;
};

// Typed accessor helper for concrete lists.
template <typename T>
class TTypedListXmlData : public TObjectsListXmlData {
public:
    T *At(int index) const { return static_cast<T *>(ItemAt(index)); }
};
