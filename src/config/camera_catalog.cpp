/*
 * Each record type describes its elements in one static table of XmlField entries. Its getAsXml
 * and setAsXml both pass that table, with the record's element name, to writeFields and
 * readFields, so writing and reading share one description. Choice lists and the catalogue hold
 * only an items entry naming their child element. CameraModel nests its protocol, its pan/tilt
 * settings and three choice lists through record entries that point at its members. The lookups
 * are linear searches that return the first match or -1.
 */
#include "config/camera_catalog.h"

#include <array>

// ---- resolutions ----

XmlFields<ResolutionChoice> ResolutionChoice::xmlFields()
{
    using F = XmlField<ResolutionChoice>;
    // The table is static, so it is built once and outlives every call that returns it. Entry
    // names must match the file's element names exactly, "displaywitdh" included, or those fields
    // would not be found.
    static constexpr std::array kFields{
        F::integer("indexvalue", &ResolutionChoice::indexvalue, -1),
        F::text("displayvalue", &ResolutionChoice::displayvalue),
        F::integer("displayheight", &ResolutionChoice::displayheight),
        F::integer("displaywitdh", &ResolutionChoice::displaywitdh),
    };
    return kFields;
}

pugi::xml_node ResolutionChoice::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void ResolutionChoice::setAsXml(pugi::xml_node element) { readFields(element, kElementName, *this, xmlFields()); }

XmlFields<ResolutionChoiceList> ResolutionChoiceList::xmlFields()
{
    using F = XmlField<ResolutionChoiceList>;
    // A list's table holds a single entry naming the element that its items carry.
    static constexpr std::array kFields{
        F::items(ResolutionChoice::kElementName),
    };
    return kFields;
}

pugi::xml_node ResolutionChoiceList::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void ResolutionChoiceList::setAsXml(pugi::xml_node element)
{
    // XmlRecordList::setAsXml is called first and readFields afterwards. Every list in this file
    // repeats these two steps in this order.
    XmlRecordList::setAsXml(element);
    readFields(element, kElementName, *this, xmlFields());
}

// ---- compressions ----

XmlFields<CompressionChoice> CompressionChoice::xmlFields()
{
    using F = XmlField<CompressionChoice>;
    // Holds the same index and label entries as a resolution, without the sizes.
    static constexpr std::array kFields{
        F::integer("indexvalue", &CompressionChoice::indexvalue, -1),
        F::text("displayvalue", &CompressionChoice::displayvalue),
    };
    return kFields;
}

pugi::xml_node CompressionChoice::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void CompressionChoice::setAsXml(pugi::xml_node element) { readFields(element, kElementName, *this, xmlFields()); }

XmlFields<CompressionChoiceList> CompressionChoiceList::xmlFields()
{
    using F = XmlField<CompressionChoiceList>;
    static constexpr std::array kFields{
        F::items(CompressionChoice::kElementName),
    };
    return kFields;
}

pugi::xml_node CompressionChoiceList::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void CompressionChoiceList::setAsXml(pugi::xml_node element)
{
    XmlRecordList::setAsXml(element);
    readFields(element, kElementName, *this, xmlFields());
}

// ---- frame rates ----

XmlFields<FrameRateChoice> FrameRateChoice::xmlFields()
{
    using F = XmlField<FrameRateChoice>;
    static constexpr std::array kFields{
        F::integer("indexvalue", &FrameRateChoice::indexvalue, -1),
        F::text("displayvalue", &FrameRateChoice::displayvalue),
        F::integer("frvalue", &FrameRateChoice::frvalue),
    };
    return kFields;
}

pugi::xml_node FrameRateChoice::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void FrameRateChoice::setAsXml(pugi::xml_node element) { readFields(element, kElementName, *this, xmlFields()); }

XmlFields<FrameRateChoiceList> FrameRateChoiceList::xmlFields()
{
    using F = XmlField<FrameRateChoiceList>;
    static constexpr std::array kFields{
        F::items(FrameRateChoice::kElementName),
    };
    return kFields;
}

pugi::xml_node FrameRateChoiceList::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void FrameRateChoiceList::setAsXml(pugi::xml_node element)
{
    XmlRecordList::setAsXml(element);
    readFields(element, kElementName, *this, xmlFields());
}

// ---- configuration post and pan/tilt ----

XmlFields<ModelProtocol> ModelProtocol::xmlFields()
{
    using F = XmlField<ModelProtocol>;
    // All protocol entries are text except ConfigProcess, an integer given the extra argument 1,
    // the same value the member starts with.
    static constexpr std::array kFields{
        F::text("ConfigUrl", &ModelProtocol::configUrl),
        F::text("ConfigResolution", &ModelProtocol::configResolution),
        F::text("ConfigCompressionrate", &ModelProtocol::configCompressionrate),
        F::text("ConfigFrameRate", &ModelProtocol::configFrameRate),
        F::text("ConfigSave", &ModelProtocol::configSave),
        F::text("ConfigStream", &ModelProtocol::configStream),
        F::text("ConfigSignature", &ModelProtocol::configSignature),
        F::integer("ConfigProcess", &ModelProtocol::configProcess, 1),
    };
    return kFields;
}

pugi::xml_node ModelProtocol::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void ModelProtocol::setAsXml(pugi::xml_node element) { readFields(element, kElementName, *this, xmlFields()); }

XmlFields<PanTiltSettings> PanTiltSettings::xmlFields()
{
    using F = XmlField<PanTiltSettings>;
    // PanTiltActive is the only strictBool entry in the catalogue's tables.
    static constexpr std::array kFields{
        F::text("PanTiltUrl", &PanTiltSettings::panTiltUrl),
        F::strictBool("PanTiltActive", &PanTiltSettings::panTiltActive),
    };
    return kFields;
}

pugi::xml_node PanTiltSettings::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void PanTiltSettings::setAsXml(pugi::xml_node element) { readFields(element, kElementName, *this, xmlFields()); }

// ---- models ----

int CameraModel::indexOfResolution(int32_t value) const
{
    // Returns the position in the list, not the indexvalue. With indexvalues 3, 5, 5 and a value
    // of 5, the result is 1.
    for (int i = 0; i < m_resolutionlist.itemCount(); ++i)
        if (m_resolutionlist.resolutionAt(i)->indexvalue == value)
            return i;
    return -1;
}

XmlFields<CameraModel> CameraModel::xmlFields()
{
    using F = XmlField<CameraModel>;
    // Each record entry binds one member of the model, through its template argument, to the
    // nested record's element name inside "camera".
    static constexpr std::array kFields{
        F::text("manufacturer", &CameraModel::manufacturer),
        F::text("model", &CameraModel::model),
        F::record<&CameraModel::m_configPost>(ModelProtocol::kElementName),
        F::record<&CameraModel::m_panTilt>(PanTiltSettings::kElementName),
        F::record<&CameraModel::m_resolutionlist>(ResolutionChoiceList::kElementName),
        F::record<&CameraModel::m_compressionlist>(CompressionChoiceList::kElementName),
        F::record<&CameraModel::m_frameratelist>(FrameRateChoiceList::kElementName),
    };
    return kFields;
}

pugi::xml_node CameraModel::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void CameraModel::setAsXml(pugi::xml_node element) { readFields(element, kElementName, *this, xmlFields()); }

int CameraCatalog::indexOfModel(const QString &key) const
{
    // Compares the combined key exactly. Manufacturer "A" and model "B1" give "A B1", which
    // neither "a b1" nor "A  B1" matches. The first of any duplicate keys wins.
    for (int i = 0; i < itemCount(); ++i)
        if (modelAt(i)->key() == key)
            return i;
    return -1;
}

XmlFields<CameraCatalog> CameraCatalog::xmlFields()
{
    using F = XmlField<CameraCatalog>;
    static constexpr std::array kFields{
        F::items(CameraModel::kElementName),
    };
    return kFields;
}

pugi::xml_node CameraCatalog::getAsXml() { return writeFields(kElementName, *this, xmlFields()); }

void CameraCatalog::setAsXml(pugi::xml_node element)
{
    XmlRecordList::setAsXml(element);
    readFields(element, kElementName, *this, xmlFields());
}
