#pragma once
// The camera model catalogue: which models the station can drive, where
// their stream is, how a frame starts, which choices they offer and how a new
// configuration and a pan/tilt move are posted to them. Read once from the
// supplied file and never written; field names are the element names so the
// file and the code read alike.

#include "config/xml_record.h"

#include <QString>
#include <cstdint>

class ResolutionChoice : public XmlRecord {
public:
    static constexpr const char *kElementName = "resolution";

    int32_t indexvalue = 0; // stored in a camera's cameraResolution and posted to it
    QString displayvalue;
    int32_t displayheight = 0;
    int32_t displaywitdh = 0; // the element really is spelled this way

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<ResolutionChoice> xmlFields();
};

class ResolutionChoiceList : public TypedXmlRecordList<ResolutionChoice> {
public:
    static constexpr const char *kElementName = "resolutionlist";

    ResolutionChoice *resolutionAt(int index) const { return at(index); }

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<ResolutionChoiceList> xmlFields();
};

class CompressionChoice : public XmlRecord {
public:
    static constexpr const char *kElementName = "compression";

    int32_t indexvalue = 0;
    QString displayvalue;

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<CompressionChoice> xmlFields();
};

class CompressionChoiceList : public TypedXmlRecordList<CompressionChoice> {
public:
    static constexpr const char *kElementName = "compressionlist";

    CompressionChoice *compressionAt(int index) const { return at(index); }

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<CompressionChoiceList> xmlFields();
};

class FrameRateChoice : public XmlRecord {
public:
    static constexpr const char *kElementName = "framerate";

    int32_t indexvalue = 0;
    QString displayvalue; // shown in the choice; the camera stores the number read from it
    int32_t frvalue = 0;

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<FrameRateChoice> xmlFields();
};

class FrameRateChoiceList : public TypedXmlRecordList<FrameRateChoice> {
public:
    static constexpr const char *kElementName = "frameratelist";

    FrameRateChoice *frameRateAt(int index) const { return at(index); }

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<FrameRateChoiceList> xmlFields();
};

// How a configuration is posted and where the stream is read. Each camera
// record holds its own copy.
class ModelProtocol : public XmlRecord {
public:
    static constexpr const char *kElementName = "ConfigPost";

    QString configFrameRate; // form field names...
    QString configCompressionrate;
    QString configSave; // one extra line sent as it is
    QString configUrl; // configuration form path, no leading slash
    QString configResolution;
    QString configStream = QStringLiteral("/VIDEO.CGI"); // appended to "http://" + address
    QString configSignature = QStringLiteral("FFD8FFE200"); // hex bytes that start a frame
    int32_t configProcess = 1; // stream processing mode

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<ModelProtocol> xmlFields();
};

class PanTiltSettings : public XmlRecord {
public:
    static constexpr const char *kElementName = "PanTilt";

    bool panTiltActive = false;
    QString panTiltUrl;

    pugi::xml_node getAsXml() override;
    // panTiltActive is read strictly: any other text ends this element.
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<PanTiltSettings> xmlFields();
};

class CameraModel : public XmlRecord {
public:
    static constexpr const char *kElementName = "camera";

    QString manufacturer;
    QString model;

    ResolutionChoiceList &resolutionlist() { return m_resolutionlist; }
    CompressionChoiceList &compressionlist() { return m_compressionlist; }
    FrameRateChoiceList &frameratelist() { return m_frameratelist; }
    ModelProtocol &configPost() { return m_configPost; }
    PanTiltSettings &panTilt() { return m_panTilt; }
    const ResolutionChoiceList &resolutionlist() const { return m_resolutionlist; }
    const CompressionChoiceList &compressionlist() const { return m_compressionlist; }
    const FrameRateChoiceList &frameratelist() const { return m_frameratelist; }
    const ModelProtocol &configPost() const { return m_configPost; }
    const PanTiltSettings &panTilt() const { return m_panTilt; }

    // The catalogue key a camera record stores in cameraModel.
    QString key() const { return manufacturer + QLatin1Char(' ') + model; }
    // Position of the first resolution with that indexvalue, or -1.
    int indexOfResolution(int32_t indexvalue) const;

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    ResolutionChoiceList m_resolutionlist;
    CompressionChoiceList m_compressionlist;
    FrameRateChoiceList m_frameratelist;
    ModelProtocol m_configPost;
    PanTiltSettings m_panTilt;

    static XmlFields<CameraModel> xmlFields();
};

class CameraCatalog : public TypedXmlRecordList<CameraModel> {
public:
    static constexpr const char *kElementName = "cameralist";

    // The file beside the program.
    static constexpr const char *kFileName = "kq_cameraconfigdata.xml";

    CameraModel *modelAt(int index) const { return at(index); }
    // First model whose key equals the text exactly (letter case counts), or -1.
    int indexOfModel(const QString &key) const;

    pugi::xml_node getAsXml() override;
    void setAsXml(pugi::xml_node element) override;

private:
    static XmlFields<CameraCatalog> xmlFields();
};
