#pragma once
// A record's file form as one table: each entry names an element, the member
// that holds its value and the form the value takes, in file order. Writing,
// reading and comparing all follow the table, so a field is added in one
// place. The text of each form belongs to the file: XmlRecord reads and
// writes the configuration and the catalogue, the event store its records.

#include <QString>

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

class XmlRecord;

enum class XmlForm : uint8_t {
    Text, // the string as it is
    Int, // a whole number; unreadable text reads as the entry's fallback
    Double, // a number written so that it reads back bit for bit
    Bool, // "True" or "False"; any boolean form reads, anything else reads as false
    NumericBool, // "-1" or "0"; read as Bool is
    StrictBool, // "True" or "False"; anything but a boolean form ends the reading of the record
    Record, // a nested record's whole element; never compared
    Items, // a list's items, one element each, in list order; each element read appends one
};

template <typename Record> struct XmlField {
    using Member = std::variant<std::monostate, QString Record::*, int32_t Record::*, double Record::*, bool Record::*>;

    const char *name = nullptr;
    XmlForm form = XmlForm::Text;
    Member member{};
    // Int: what unreadable text reads as, or computed from what the record
    // read before this element.
    int32_t fallback = 0;
    int32_t (*fallbackFrom)(const Record &) = nullptr;
    // Int: a number held in another type (an enumeration) is taken and
    // stored through these instead of a member.
    int32_t (*intOf)(const Record &) = nullptr;
    void (*storeInt)(Record &, int32_t) = nullptr;
    // Record: the nested record.
    XmlRecord &(*nested)(Record &) = nullptr;
    // Whether the record's equality counts this field.
    bool compared = true;

    static constexpr XmlField text(const char *name, QString Record::*member)
    {
        return {.name = name, .form = XmlForm::Text, .member = member};
    }
    static constexpr XmlField integer(const char *name, int32_t Record::*member, int32_t fallback = 0)
    {
        return {.name = name, .form = XmlForm::Int, .member = member, .fallback = fallback};
    }
    static constexpr XmlField integer(
        const char *name, int32_t Record::*member, int32_t (*fallbackFrom)(const Record &))
    {
        return {.name = name, .form = XmlForm::Int, .member = member, .fallbackFrom = fallbackFrom};
    }
    static constexpr XmlField integer(
        const char *name, int32_t (*intOf)(const Record &), void (*storeInt)(Record &, int32_t))
    {
        return {.name = name, .form = XmlForm::Int, .intOf = intOf, .storeInt = storeInt};
    }
    static constexpr XmlField real(const char *name, double Record::*member)
    {
        return {.name = name, .form = XmlForm::Double, .member = member};
    }
    static constexpr XmlField boolean(const char *name, bool Record::*member)
    {
        return {.name = name, .form = XmlForm::Bool, .member = member};
    }
    static constexpr XmlField numericBool(const char *name, bool Record::*member)
    {
        return {.name = name, .form = XmlForm::NumericBool, .member = member};
    }
    static constexpr XmlField strictBool(const char *name, bool Record::*member)
    {
        return {.name = name, .form = XmlForm::StrictBool, .member = member};
    }
    // NestedMember: the nested record, as &Record::member.
    template <auto NestedMember> static constexpr XmlField record(const char *name)
    {
        return {.name = name,
            .form = XmlForm::Record,
            .nested = [](Record &owner) -> XmlRecord & { return owner.*NestedMember; },
            .compared = false};
    }
    static constexpr XmlField items(const char *name)
    {
        return {.name = name, .form = XmlForm::Items, .compared = false};
    }

    constexpr XmlField notCompared() const
    {
        XmlField field = *this;
        field.compared = false;
        return field;
    }

    template <typename T> T &value(Record &record) const { return record.*std::get<T Record::*>(member); }
    template <typename T> const T &value(const Record &record) const { return record.*std::get<T Record::*>(member); }
    int32_t intValue(const Record &record) const { return intOf ? intOf(record) : value<int32_t>(record); }
    void setInt(Record &record, int32_t number) const
    {
        if (storeInt)
            storeInt(record, number);
        else
            value<int32_t>(record) = number;
    }
    int32_t fallbackFor(const Record &record) const { return fallbackFrom ? fallbackFrom(record) : fallback; }
};

template <typename Record> using XmlFields = std::span<const XmlField<Record>>;

// The entry of that element name, or none. Elements mostly come in table
// order, so the search starts at `next` and leaves it after the entry found.
template <typename Record>
const XmlField<Record> *findXmlField(XmlFields<Record> fields, std::string_view name, size_t &next)
{
    for (size_t i = 0; i < fields.size(); ++i) {
        const size_t at = (next + i) % fields.size();
        if (name == fields[at].name) {
            next = at + 1;
            return &fields[at];
        }
    }
    return nullptr;
}

// True when every compared field holds the same value in both records.
template <typename Record>
bool equalFields(const Record &a, const Record &b, XmlFields<std::type_identity_t<Record>> fields)
{
    for (const XmlField<Record> &field : fields) {
        if (!field.compared)
            continue;
        bool same = true;
        switch (field.form) {
        case XmlForm::Text: same = field.template value<QString>(a) == field.template value<QString>(b); break;
        case XmlForm::Int: same = field.intValue(a) == field.intValue(b); break;
        case XmlForm::Double: same = field.template value<double>(a) == field.template value<double>(b); break;
        case XmlForm::Bool:
        case XmlForm::NumericBool:
        case XmlForm::StrictBool: same = field.template value<bool>(a) == field.template value<bool>(b); break;
        case XmlForm::Record:
        case XmlForm::Items: break;
        }
        if (!same)
            return false;
    }
    return true;
}
