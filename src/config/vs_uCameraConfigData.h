#pragma once
// The camera model catalogue: which models the station can drive, where
// their stream is, how a frame starts, which choices they offer and how a new
// configuration and a pan/tilt move are posted to them. Read once from the
// supplied file and never written; field names are the element names so the
// file and the code read alike.

#include "config/Network_uXmlData.h"

#include <QString>
#include <cstdint>

class TCDResolution : public TXmlData {
public:
    int32_t indexvalue = 0; // stored in a camera's CameraResolution and posted to it
    QString displayvalue;
    int32_t displayheight = 0;
    int32_t displaywitdh = 0; // the element really is spelled this way

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;
};

class TCDResolutionList : public TTypedListXmlData<TCDResolution> {
public:
    TCDResolution *ResolutionAt(int index) const { return At(index); }

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;
};

class TCDCompression : public TXmlData {
public:
    int32_t indexvalue = 0;
    QString displayvalue;

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;
};

class TCDCompressionList : public TTypedListXmlData<TCDCompression> {
public:
    TCDCompression *CompressionAt(int index) const { return At(index); }

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;
};

class TCDFrameRate : public TXmlData {
public:
    int32_t indexvalue = 0;
    QString displayvalue; // shown in the choice; the camera stores the number read from it
    int32_t frvalue = 0;

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;
};

class TCDFrameRateList : public TTypedListXmlData<TCDFrameRate> {
public:
    TCDFrameRate *FrameRateAt(int index) const { return At(index); }

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;
};

// How a configuration is posted and where the stream is read. Each camera
// record holds its own copy.
class TCDConfigPost : public TXmlData {
public:
    QString ConfigFrameRate;       // form field names...
    QString ConfigCompressionrate;
    QString ConfigSave;            // one extra line sent as it is
    QString ConfigUrl;             // configuration form path, no leading slash
    QString ConfigResolution;
    QString ConfigStream = QStringLiteral("/VIDEO.CGI"); // appended to "http://" + address
    QString ConfigSignature = QStringLiteral("FFD8FFE200"); // hex bytes that start a frame
    int32_t ConfigProcess = 1;     // stream processing mode

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;
};

class TCDPanTilt : public TXmlData {
public:
    bool PanTiltActive = false;
    QString PanTiltUrl;

    pugi::xml_node GetAsXML() override;
    // PanTiltActive is read strictly: any other text ends this element.
    void SetAsXML(pugi::xml_node element) override;
};

class TCDCamera : public TXmlData {
public:
    QString manufacturer;
    QString model;

    TCDResolutionList &resolutionlist() { return m_resolutionlist; }
    TCDCompressionList &compressionlist() { return m_compressionlist; }
    TCDFrameRateList &frameratelist() { return m_frameratelist; }
    TCDConfigPost &ConfigPost() { return m_ConfigPost; }
    TCDPanTilt &PanTilt() { return m_PanTilt; }
    const TCDResolutionList &resolutionlist() const { return m_resolutionlist; }
    const TCDCompressionList &compressionlist() const { return m_compressionlist; }
    const TCDFrameRateList &frameratelist() const { return m_frameratelist; }
    const TCDConfigPost &ConfigPost() const { return m_ConfigPost; }
    const TCDPanTilt &PanTilt() const { return m_PanTilt; }

    // The catalogue key a camera record stores in CameraModel.
    QString Key() const { return manufacturer + QLatin1Char(' ') + model; }
    // Position of the first resolution with that indexvalue, or -1.
    int IndexOfResolution(int32_t indexvalue) const;

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;

private:
    TCDResolutionList m_resolutionlist;
    TCDCompressionList m_compressionlist;
    TCDFrameRateList m_frameratelist;
    TCDConfigPost m_ConfigPost;
    TCDPanTilt m_PanTilt;
};

class TCDCameraList : public TTypedListXmlData<TCDCamera> {
public:
    // The file beside the program.
    static constexpr const char *FileName = "kq_cameraconfigdata.xml";

    TCDCamera *ModelAt(int index) const { return At(index); }
    // First model whose key equals the text exactly (letter case counts), or -1.
    int IndexOfModel(const QString &key) const;

    pugi::xml_node GetAsXML() override;
    void SetAsXML(pugi::xml_node element) override;
};
