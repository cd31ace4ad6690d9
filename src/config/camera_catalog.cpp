#include "config/camera_catalog.h"

// ---- resolutions ----

pugi::xml_node ResolutionChoice::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("resolution", {});
    addIntElement("indexvalue", indexvalue, root);
    addElement("displayvalue", displayvalue, root);
    addIntElement("displayheight", displayheight, root);
    addIntElement("displaywitdh", displaywitdh, root);
    return root;
}

void ResolutionChoice::setAsXml(pugi::xml_node element)
{
    XmlRecord::setAsXml(element);
    readElements(element, "resolution", [this](std::string_view tag, pugi::xml_node, const QString &text) {
        if (tag == "indexvalue")
            indexvalue = textToInt(text, -1);
        else if (tag == "displayvalue")
            displayvalue = text;
        else if (tag == "displayheight")
            displayheight = textToInt(text, 0);
        else if (tag == "displaywitdh")
            displaywitdh = textToInt(text, 0);
    });
}

pugi::xml_node ResolutionChoiceList::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("resolutionlist", {});
    importItems(root);
    return root;
}

void ResolutionChoiceList::setAsXml(pugi::xml_node element)
{
    XmlRecordList::setAsXml(element);
    readElements(element, "resolutionlist", [this](std::string_view tag, pugi::xml_node child, const QString &) {
        if (tag == "resolution") {
            auto *item = new ResolutionChoice;
            addItem(item);
            item->setAsXml(child);
        }
    });
}

// ---- compressions ----

pugi::xml_node CompressionChoice::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("compression", {});
    addIntElement("indexvalue", indexvalue, root);
    addElement("displayvalue", displayvalue, root);
    return root;
}

void CompressionChoice::setAsXml(pugi::xml_node element)
{
    XmlRecord::setAsXml(element);
    readElements(element, "compression", [this](std::string_view tag, pugi::xml_node, const QString &text) {
        if (tag == "indexvalue")
            indexvalue = textToInt(text, -1);
        else if (tag == "displayvalue")
            displayvalue = text;
    });
}

pugi::xml_node CompressionChoiceList::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("compressionlist", {});
    importItems(root);
    return root;
}

void CompressionChoiceList::setAsXml(pugi::xml_node element)
{
    XmlRecordList::setAsXml(element);
    readElements(element, "compressionlist", [this](std::string_view tag, pugi::xml_node child, const QString &) {
        if (tag == "compression") {
            auto *item = new CompressionChoice;
            addItem(item);
            item->setAsXml(child);
        }
    });
}

// ---- frame rates ----

pugi::xml_node FrameRateChoice::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("framerate", {});
    addIntElement("indexvalue", indexvalue, root);
    addElement("displayvalue", displayvalue, root);
    addIntElement("frvalue", frvalue, root);
    return root;
}

void FrameRateChoice::setAsXml(pugi::xml_node element)
{
    XmlRecord::setAsXml(element);
    readElements(element, "framerate", [this](std::string_view tag, pugi::xml_node, const QString &text) {
        if (tag == "indexvalue")
            indexvalue = textToInt(text, -1);
        else if (tag == "displayvalue")
            displayvalue = text;
        else if (tag == "frvalue")
            frvalue = textToInt(text, 0);
    });
}

pugi::xml_node FrameRateChoiceList::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("frameratelist", {});
    importItems(root);
    return root;
}

void FrameRateChoiceList::setAsXml(pugi::xml_node element)
{
    XmlRecordList::setAsXml(element);
    readElements(element, "frameratelist", [this](std::string_view tag, pugi::xml_node child, const QString &) {
        if (tag == "framerate") {
            auto *item = new FrameRateChoice;
            addItem(item);
            item->setAsXml(child);
        }
    });
}

// ---- configuration post and pan/tilt ----

pugi::xml_node ModelProtocol::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("ConfigPost", {});
    addElement("ConfigUrl", configUrl, root);
    addElement("ConfigResolution", configResolution, root);
    addElement("ConfigCompressionrate", configCompressionrate, root);
    addElement("ConfigFrameRate", configFrameRate, root);
    addElement("ConfigSave", configSave, root);
    addElement("ConfigStream", configStream, root);
    addElement("ConfigSignature", configSignature, root);
    addIntElement("ConfigProcess", configProcess, root);
    return root;
}

void ModelProtocol::setAsXml(pugi::xml_node element)
{
    XmlRecord::setAsXml(element);
    readElements(element, "ConfigPost", [this](std::string_view tag, pugi::xml_node, const QString &text) {
        if (tag == "ConfigUrl")
            configUrl = text;
        else if (tag == "ConfigResolution")
            configResolution = text;
        else if (tag == "ConfigCompressionrate")
            configCompressionrate = text;
        else if (tag == "ConfigFrameRate")
            configFrameRate = text;
        else if (tag == "ConfigSave")
            configSave = text;
        else if (tag == "ConfigStream")
            configStream = text;
        else if (tag == "ConfigSignature")
            configSignature = text;
        else if (tag == "ConfigProcess")
            configProcess = textToInt(text, 1);
    });
}

pugi::xml_node PanTiltSettings::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("PanTilt", {});
    addElement("PanTiltUrl", panTiltUrl, root);
    addBoolElement("PanTiltActive", panTiltActive, root);
    return root;
}

void PanTiltSettings::setAsXml(pugi::xml_node element)
{
    XmlRecord::setAsXml(element);
    readElements(element, "PanTilt", [this](std::string_view tag, pugi::xml_node, const QString &text) {
        if (tag == "PanTiltUrl")
            panTiltUrl = text;
        else if (tag == "PanTiltActive")
            panTiltActive = textToStrictBool(text);
    });
}

// ---- models ----

int CameraModel::indexOfResolution(int32_t value) const
{
    for (int i = 0; i < m_resolutionlist.itemCount(); ++i)
        if (m_resolutionlist.resolutionAt(i)->indexvalue == value)
            return i;
    return -1;
}

pugi::xml_node CameraModel::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("camera", {});
    addElement("manufacturer", manufacturer, root);
    addElement("model", model, root);
    importElement(m_configPost.getAsXml(), root);
    importElement(m_panTilt.getAsXml(), root);
    importElement(m_resolutionlist.getAsXml(), root);
    importElement(m_compressionlist.getAsXml(), root);
    importElement(m_frameratelist.getAsXml(), root);
    return root;
}

void CameraModel::setAsXml(pugi::xml_node element)
{
    XmlRecord::setAsXml(element);
    readElements(element, "camera", [this](std::string_view tag, pugi::xml_node child, const QString &text) {
        if (tag == "manufacturer")
            manufacturer = text;
        else if (tag == "model")
            model = text;
        else if (tag == "ConfigPost")
            m_configPost.setAsXml(child);
        else if (tag == "PanTilt")
            m_panTilt.setAsXml(child);
        else if (tag == "resolutionlist")
            m_resolutionlist.setAsXml(child);
        else if (tag == "compressionlist")
            m_compressionlist.setAsXml(child);
        else if (tag == "frameratelist")
            m_frameratelist.setAsXml(child);
    });
}

int CameraCatalog::indexOfModel(const QString &key) const
{
    for (int i = 0; i < itemCount(); ++i)
        if (modelAt(i)->key() == key)
            return i;
    return -1;
}

pugi::xml_node CameraCatalog::getAsXml()
{
    XmlRecord::getAsXml();
    pugi::xml_node root = addElement("cameralist", {});
    importItems(root);
    return root;
}

void CameraCatalog::setAsXml(pugi::xml_node element)
{
    XmlRecordList::setAsXml(element);
    readElements(element, "cameralist", [this](std::string_view tag, pugi::xml_node child, const QString &) {
        if (tag == "camera") {
            auto *item = new CameraModel;
            addItem(item);
            item->setAsXml(child);
        }
    });
}
