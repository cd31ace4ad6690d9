/*
 * Reads and writes the camera model catalogue. Each record builds its own root with AddElement and
 * the typed adders, and reads it back through ReadElements, whose callback gets each child's name,
 * node and text. Children with names no branch tests are skipped, and an unreadable number takes
 * the fallback passed to TextToInt. Each list appends one new item per matching child, in file
 * order, and lets that item parse its own child. A model nests its post, its pan/tilt record and
 * its three lists as imported sub-elements.
 */
#include "config/vs_uCameraConfigData.h"

// ---- resolutions ----

pugi::xml_node TCDResolution::GetAsXML()
{
    // Every GetAsXML here calls the base first and then builds its own root element; children are
    // written in the order of these calls.
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("resolution", {});
    // Element names must match the ones SetAsXML tests, including the spelling displaywitdh, or
    // the written value is ignored when read back.
    AddIntElement("indexvalue", indexvalue, root);
    AddElement("displayvalue", displayvalue, root);
    AddIntElement("displayheight", displayheight, root);
    AddIntElement("displaywitdh", displaywitdh, root);
    return root;
}

void TCDResolution::SetAsXML(pugi::xml_node element)
{
    TXmlData::SetAsXML(element);
    // A missing or unreadable indexvalue becomes -1, not the member's 0, so a broken entry is not
    // taken for index 0; the two sizes fall back to 0.
    ReadElements(element, "resolution", [this](std::string_view name, pugi::xml_node, const QString &text) {
        if (name == "indexvalue")
            indexvalue = TextToInt(text, -1);
        else if (name == "displayvalue")
            displayvalue = text;
        else if (name == "displayheight")
            displayheight = TextToInt(text, 0);
        else if (name == "displaywitdh")
            displaywitdh = TextToInt(text, 0);
    });
}

pugi::xml_node TCDResolutionList::GetAsXML()
{
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("resolutionlist", {});
    ImportItems(root);
    return root;
}

void TCDResolutionList::SetAsXML(pugi::xml_node element)
{
    // The base reads the list element first. Each resolution child then becomes a new item, added
    // before its fields are read, so items keep file order and other child names are skipped.
    TObjectsListXmlData::SetAsXML(element);
    ReadElements(element, "resolutionlist", [this](std::string_view name, pugi::xml_node child, const QString &) {
        if (name == "resolution") {
            auto *item = new TCDResolution;
            AddItem(item);
            item->SetAsXML(child);
        }
    });
}

// ---- compressions ----

pugi::xml_node TCDCompression::GetAsXML()
{
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("compression", {});
    AddIntElement("indexvalue", indexvalue, root);
    AddElement("displayvalue", displayvalue, root);
    return root;
}

void TCDCompression::SetAsXML(pugi::xml_node element)
{
    TXmlData::SetAsXML(element);
    ReadElements(element, "compression", [this](std::string_view name, pugi::xml_node, const QString &text) {
        // Same fallback as a resolution: an unreadable indexvalue becomes -1.
        if (name == "indexvalue")
            indexvalue = TextToInt(text, -1);
        else if (name == "displayvalue")
            displayvalue = text;
    });
}

pugi::xml_node TCDCompressionList::GetAsXML()
{
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("compressionlist", {});
    ImportItems(root);
    return root;
}

void TCDCompressionList::SetAsXML(pugi::xml_node element)
{
    TObjectsListXmlData::SetAsXML(element);
    ReadElements(element, "compressionlist", [this](std::string_view name, pugi::xml_node child, const QString &) {
        if (name == "compression") {
            auto *item = new TCDCompression;
            AddItem(item);
            item->SetAsXML(child);
        }
    });
}

// ---- frame rates ----

pugi::xml_node TCDFrameRate::GetAsXML()
{
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("framerate", {});
    AddIntElement("indexvalue", indexvalue, root);
    AddElement("displayvalue", displayvalue, root);
    AddIntElement("frvalue", frvalue, root);
    return root;
}

void TCDFrameRate::SetAsXML(pugi::xml_node element)
{
    TXmlData::SetAsXML(element);
    // frvalue falls back to 0, while indexvalue falls back to -1.
    ReadElements(element, "framerate", [this](std::string_view name, pugi::xml_node, const QString &text) {
        if (name == "indexvalue")
            indexvalue = TextToInt(text, -1);
        else if (name == "displayvalue")
            displayvalue = text;
        else if (name == "frvalue")
            frvalue = TextToInt(text, 0);
    });
}

pugi::xml_node TCDFrameRateList::GetAsXML()
{
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("frameratelist", {});
    ImportItems(root);
    return root;
}

void TCDFrameRateList::SetAsXML(pugi::xml_node element)
{
    TObjectsListXmlData::SetAsXML(element);
    ReadElements(element, "frameratelist", [this](std::string_view name, pugi::xml_node child, const QString &) {
        if (name == "framerate") {
            auto *item = new TCDFrameRate;
            AddItem(item);
            item->SetAsXML(child);
        }
    });
}

// ---- configuration post and pan/tilt ----

pugi::xml_node TCDConfigPost::GetAsXML()
{
    // ConfigProcess is the only number. Every other field is written as the text it holds, so
    // ConfigSignature stays hex text and is not turned into bytes here.
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("ConfigPost", {});
    AddElement("ConfigUrl", ConfigUrl, root);
    AddElement("ConfigResolution", ConfigResolution, root);
    AddElement("ConfigCompressionrate", ConfigCompressionrate, root);
    AddElement("ConfigFrameRate", ConfigFrameRate, root);
    AddElement("ConfigSave", ConfigSave, root);
    AddElement("ConfigStream", ConfigStream, root);
    AddElement("ConfigSignature", ConfigSignature, root);
    AddIntElement("ConfigProcess", ConfigProcess, root);
    return root;
}

void TCDConfigPost::SetAsXML(pugi::xml_node element)
{
    TXmlData::SetAsXML(element);
    // An unreadable ConfigProcess becomes 1, the member's own default, so a broken value leaves
    // the default processing mode.
    ReadElements(element, "ConfigPost", [this](std::string_view name, pugi::xml_node, const QString &text) {
        if (name == "ConfigUrl")
            ConfigUrl = text;
        else if (name == "ConfigResolution")
            ConfigResolution = text;
        else if (name == "ConfigCompressionrate")
            ConfigCompressionrate = text;
        else if (name == "ConfigFrameRate")
            ConfigFrameRate = text;
        else if (name == "ConfigSave")
            ConfigSave = text;
        else if (name == "ConfigStream")
            ConfigStream = text;
        else if (name == "ConfigSignature")
            ConfigSignature = text;
        else if (name == "ConfigProcess")
            ConfigProcess = TextToInt(text, 1);
    });
}

pugi::xml_node TCDPanTilt::GetAsXML()
{
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("PanTilt", {});
    AddElement("PanTiltUrl", PanTiltUrl, root);
    // Written with AddBoolElement but read with TextToStrictBool, so the form written here must be
    // one the strict reader accepts.
    AddBoolElement("PanTiltActive", PanTiltActive, root);
    return root;
}

void TCDPanTilt::SetAsXML(pugi::xml_node element)
{
    TXmlData::SetAsXML(element);
    ReadElements(element, "PanTilt", [this](std::string_view name, pugi::xml_node, const QString &text) {
        if (name == "PanTiltUrl")
            PanTiltUrl = text;
        else if (name == "PanTiltActive")
            PanTiltActive = TextToStrictBool(text);
    });
}

// ---- models ----

int TCDCamera::IndexOfResolution(int32_t value) const
{
    // Linear scan that gives a position in resolutionlist, not the indexvalue itself: with
    // indexvalues 3, 5 and 7, a value of 5 gives 1.
    for (int i = 0; i < m_resolutionlist.ItemCount(); ++i)
        if (m_resolutionlist.ResolutionAt(i)->indexvalue == value)
            return i;
    return -1;
}

pugi::xml_node TCDCamera::GetAsXML()
{
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("camera", {});
    AddElement("manufacturer", manufacturer, root);
    AddElement("model", model, root);
    // Each nested record builds its own element, and ImportElement places it under the camera
    // root. The written order is post, pan/tilt, then the three lists.
    ImportElement(m_ConfigPost.GetAsXML(), root);
    ImportElement(m_PanTilt.GetAsXML(), root);
    ImportElement(m_resolutionlist.GetAsXML(), root);
    ImportElement(m_compressionlist.GetAsXML(), root);
    ImportElement(m_frameratelist.GetAsXML(), root);
    return root;
}

void TCDCamera::SetAsXML(pugi::xml_node element)
{
    TXmlData::SetAsXML(element);
    // Nested children are handed whole to the matching member, which reads its own element; the
    // text is used only for manufacturer and model.
    ReadElements(element, "camera", [this](std::string_view name, pugi::xml_node child, const QString &text) {
        if (name == "manufacturer")
            manufacturer = text;
        else if (name == "model")
            model = text;
        else if (name == "ConfigPost")
            m_ConfigPost.SetAsXML(child);
        else if (name == "PanTilt")
            m_PanTilt.SetAsXML(child);
        else if (name == "resolutionlist")
            m_resolutionlist.SetAsXML(child);
        else if (name == "compressionlist")
            m_compressionlist.SetAsXML(child);
        else if (name == "frameratelist")
            m_frameratelist.SetAsXML(child);
    });
}

int TCDCameraList::IndexOfModel(const QString &key) const
{
    // Compares against Key(), which is manufacturer, one space, then model: manufacturer M and
    // model X1 give "M X1". The space is the only separator, so two records can share a key, and
    // then the first one wins.
    for (int i = 0; i < ItemCount(); ++i)
        if (ModelAt(i)->Key() == key)
            return i;
    return -1;
}

pugi::xml_node TCDCameraList::GetAsXML()
{
    TXmlData::GetAsXML();
    pugi::xml_node root = AddElement("cameralist", {});
    ImportItems(root);
    return root;
}

void TCDCameraList::SetAsXML(pugi::xml_node element)
{
    TObjectsListXmlData::SetAsXML(element);
    // Models are appended in file order, so IndexOfModel finds the first of any duplicates.
    ReadElements(element, "cameralist", [this](std::string_view name, pugi::xml_node child, const QString &) {
        if (name == "camera") {
            auto *item = new TCDCamera;
            AddItem(item);
            item->SetAsXML(child);
        }
    });
}
