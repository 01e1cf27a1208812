#pragma once

#include "models/seed_packet.h"
#include "services/qr_encoder.h"
#include "widgets/control_kit.h"
#include "widgets/file_dialogs.h"
#include "widgets/icons.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "widgets/confirm_dialog.h"
class IconButton;
class QLabel;
class QPlainTextEdit;
class QVariantAnimation;

// The QR code of a text, 220 pixels square with a 10-pixel margin: finder squares in the accent colour, data modules
// in the primary text colour, on the surface colour. Module edges fall on whole device pixels, so the code stays
// sharp at any scale.
class QrCodeView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSide = 220;
    static constexpr int kMargin = 10;

    explicit QrCodeView(const QString& text, QWidget* parent = nullptr);

    // The code is made off the interface thread; until then the square is empty.
    bool isEncoded() const { return m_encoded; }
    // Null until encoded, and when the text does not fit a QR code.
    const std::optional<QrMatrix>& matrix() const { return m_matrix; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QrMatrix> m_matrix;
    bool m_encoded = false;
};

// A wide action button of the detail page: 52 high, an icon and a label centred; the primary one is filled with the
// accent gradient. Under the pointer it grows to 1.02 over 150 ms and takes the accent.
class HoverActionButton : public KitButton
{
    Q_OBJECT
public:
    HoverActionButton(Icons::Icon icon, bool primary, QWidget* parent = nullptr);

    qreal hoverProgress() const { return m_hoverT; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Icons::Icon m_icon;
    bool m_primary = false;
    qreal m_hoverT = 0.0;
    QVariantAnimation* m_hoverAnim = nullptr;
};

// One stored seed without decrypting it: its public data, the folders that hold it, its QR code and JSON, and what
// can be done with it (copy the JSON, decrypt, save a paper backup, delete it everywhere). Opened from a card of the
// seeds list and, with the success banner, by the encrypt page right after a save.
class SeedDetailScreen : public QWidget
{
    Q_OBJECT
public:
    using DeleteFunction = std::function<bool(const QString& id)>;

    // showSuccess: the encrypt page's success banner with the chosen storage folders.
    explicit SeedDetailScreen(const SeedPacket& packet, bool showSuccess = false, QWidget* parent = nullptr);
    ~SeedDetailScreen() override;

    const SeedPacket& packet() const { return m_packet; }

    // How a deletion removes the packet (SeedsStorage::deleteSeed by default; run on a worker thread).
    void setDeleteFunction(DeleteFunction deleteSeed);

    // The packet's JSON, two spaces of indent, one member per line in the packet's order.
    static QString indentedJson(const SeedPacket& packet);
    // "PBKDF2-SHA512 • 600k iter".
    static QString kdfText(const SeedPacket& packet);
    // The first 10 characters of "CreatedUtc" (all of it when shorter).
    static QString createdText(const SeedPacket& packet);
    // The first 8 characters of "Id" and "...".
    static QString idText(const SeedPacket& packet);
    // The folders of the locations row: sourceDirs, or sourceDir alone; empty for a packet never listed.
    static QStringList locationDirs(const SeedPacket& packet);

    // The dialogs while they are open (tests drive them).
    ConfirmDialog* exportDialog() const { return m_exportDialog; }
    ConfirmDialog* deleteDialog() const { return m_deleteDialog; }
    ConfirmDialog* checkDialog() const { return m_checkDialog; }
    ConfirmDialog* paperDialog() const { return m_paperDialog; }

    // The picker of "Check a paper backup" (the native one by default).
    void setFileDialogs(FileDialogs dialogs);

public Q_SLOTS:
    void copyJson();
    void navigateDecrypt();
    void exportHtml();
    void exportPdf();
    void confirmDelete();
    // "Check copies": reads every copy of this packet back (CopyCheckDialog).
    void checkCopies();
    // "Check a paper backup": a photo, a scan or the PDF of a sheet, compared with the stored copies.
    void checkPaperBackup();

Q_SIGNALS:
    // An export has ended with its message (tests wait for it).
    void exportFinished();

private:
    enum class SheetFormat { Pdf, Html };
    void startExport(SheetFormat format);
    void runExport(SheetFormat format);
    void runDelete();
    QWidget* buildTitleBar();
    QWidget* buildBanner();
    QWidget* buildInfoCard();
    QWidget* buildQrBlock();
    QWidget* buildActions();

    SeedPacket m_packet;
    bool m_showSuccess = false;
    DeleteFunction m_deleteSeed;
    QPointer<ConfirmDialog> m_exportDialog;
    QPointer<ConfirmDialog> m_deleteDialog;
    QPointer<ConfirmDialog> m_checkDialog;
    QPointer<ConfirmDialog> m_paperDialog;
    FileDialogs m_dialogs = FileDialogs::native();
};
