#include "views/vs_uCameraFormList.h"

TCameraFormList::TCameraFormList(QScrollArea *scrollBox, const QString &fileName,
                                 std::function<void(const QString &, const QString &)> onLog)
    : m_scrollBox(scrollBox), m_onLog(std::move(onLog)), m_cameraConfigList(std::make_unique<TCameraConfigList>())
{
    try {
        LoadConfiguration(fileName);
    } catch (...) {
    }
}

TCameraFormList::~TCameraFormList()
{
    try {
        SaveConfiguration();
    } catch (...) {
    }
}

void TCameraFormList::LoadConfiguration(const QString &fileName)
{
    if (!fileName.isEmpty())
        m_fileName = fileName;
    const QString message = m_cameraConfigList->LoadConfiguration(m_fileName);
    if (!message.isEmpty() && m_onLog)
        m_onLog(QStringLiteral("Configuration"), message);
}

void TCameraFormList::SaveConfiguration(const QString &fileName)
{
    if (!fileName.isEmpty())
        m_fileName = fileName;
    m_cameraConfigList->SaveConfiguration(m_fileName);
}
