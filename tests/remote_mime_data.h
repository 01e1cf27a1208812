#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QStringList>
#include <QVariant>

// A clipboard or drag source as another program offers it: every question about the data is a round trip to that
// program. AnswersOnce: once the data has been handed over, the owner is gone (a program that copied with
// `xclip -loops 1`): it lists no formats and answers nothing more. Empty: it offers nothing. Huge: it always answers.
class RemoteMimeData : public QMimeData
{
public:
    enum class Source { AnswersOnce, Empty, Huge };

    RemoteMimeData(Source source, QString format, QByteArray data)
        : m_source(source), m_format(std::move(format)), m_data(std::move(data))
    {
    }

    QStringList formats() const override { return gone() ? QStringList() : QStringList{m_format}; }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }
    int answers() const { return m_answers; }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (gone() || mimeType != m_format) {
            return {};
        }
        ++m_answers;
        if (type.id() == QMetaType::QString) {
            return QVariant(QString::fromUtf8(m_data));
        }
        return QVariant(m_data);
    }

private:
    bool gone() const { return m_source == Source::Empty || (m_source == Source::AnswersOnce && m_answers > 0); }

    Source m_source;
    QString m_format;
    QByteArray m_data;
    mutable int m_answers = 0;
};
