#include "platform/qt/SharingPicker.hpp"

#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "platform/L10n.hpp"

namespace platform::qt {

namespace {

using cloud::ParticipantPermission;

QString text(std::string_view key, std::string_view english) {
    return QString::fromStdString(L10n::text(key, english));
}

// The permissions a person or the link may have, in the order the menus list them.
struct Choice {
    ParticipantPermission permission;
    const char* key;
    const char* english;
};
constexpr Choice personChoices[] = {
    {ParticipantPermission::readOnly, "sharing.picker.permission.readOnly", "Can view"},
    {ParticipantPermission::readWrite, "sharing.picker.permission.readWrite", "Can make changes"},
};
constexpr Choice linkChoices[] = {
    {ParticipantPermission::none, "sharing.picker.link.none", "Only people you invite"},
    {ParticipantPermission::readOnly, "sharing.picker.link.readOnly",
     "Anyone with the link can view"},
    {ParticipantPermission::readWrite, "sharing.picker.link.readWrite",
     "Anyone with the link can make changes"},
};

template <std::size_t N>
QComboBox* makeChoices(const Choice (&choices)[N], QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const auto& c : choices) box->addItem(text(c.key, c.english), int(c.permission));
    return box;
}

}  // namespace

SharingPicker::SharingPicker(std::shared_ptr<cloud::Container> container, cloud::Record share,
                             QWidget* parent)
    : QDialog(parent),
      model_(std::make_shared<cloud::SharingPickerModel>(std::move(container), std::move(share))),
      queue_("com.mossgardener.sharing-picker", platform::QoS::userInitiated) {
    build();
    refresh();
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SharingPicker::reloadFromServer);
    timer->start(reloadMilliseconds);
    connect(this, &QDialog::finished, this, &SharingPicker::closed);
}

void SharingPicker::closed() {
    auto report = std::exchange(onClosed_, nullptr);
    if (report) report(model_->invitesAnyone() || linkHandedOut_ || busy_);
}

void SharingPicker::reloadFromServer() {
    if (busy_ || reloading_) return;
    reloading_ = true;
    std::weak_ptr<int> weak = alive_;
    queue_.async([this, weak, container = model_->container(), id = model_->shareID()] {
        auto fetched = container->privateCloudDatabase().fetchRecord(id);
        platform::DispatchQueue::main().async([this, weak, fetched = std::move(fetched)]() mutable {
            if (!weak.lock()) return;
            reloading_ = false;
            if (!fetched || busy_) return;
            const auto before = model_->rows();
            model_->adopt(std::move(*fetched));
            if (model_->rows() != before) refresh();
        });
    });
}

SharingPicker::~SharingPicker() {
    alive_.reset();
}

SharingPicker* SharingPicker::show(std::shared_ptr<cloud::Container> container, cloud::Record share,
                                   QWidget* anchor, const QRect& rect) {
    auto* picker = new SharingPicker(std::move(container), std::move(share), anchor);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    if (anchor) picker->move(anchor->mapToGlobal(rect.bottomLeft()));
    picker->QDialog::show();
    return picker;
}

void SharingPicker::build() {
    setWindowTitle(text("sharing.picker.title", "Share"));
    auto* layout = new QVBoxLayout(this);
    people_ = new QTreeWidget(this);
    people_->setColumnCount(3);
    people_->setHeaderLabels({text("sharing.picker.column.name", "Name"),
                              text("sharing.picker.column.status", "Status"),
                              text("sharing.picker.column.permission", "Permission")});
    people_->setRootIsDecorated(false);
    people_->header()->setStretchLastSection(true);
    layout->addWidget(people_);

    auto* adding = new QHBoxLayout;
    address_ = new QLineEdit(this);
    address_->setPlaceholderText(text("sharing.picker.address", "E-mail address or phone number"));
    addPermission_ = makeChoices(personChoices, this);
    add_ = new QPushButton(text("sharing.picker.add", "Add"), this);
    remove_ = new QPushButton(text("sharing.picker.remove", "Remove"), this);
    adding->addWidget(address_, 1);
    adding->addWidget(addPermission_);
    adding->addWidget(add_);
    adding->addWidget(remove_);
    layout->addLayout(adding);

    linkAccess_ = makeChoices(linkChoices, this);
    layout->addWidget(linkAccess_);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    layout->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    copy_ = new QPushButton(text("sharing.picker.copyLink", "Copy Link"), this);
    mail_ = new QPushButton(text("sharing.picker.sendByEmail", "Send by E-mail\u2026"), this);
    save_ = new QPushButton(text("sharing.picker.save", "Save"), this);
    auto* close = new QPushButton(text("sharing.picker.close", "Close"), this);
    buttons->addWidget(copy_);
    buttons->addWidget(mail_);
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    connect(add_, &QPushButton::clicked, this, [this] {
        const std::string address = address_->text().toStdString();
        const auto permission = ParticipantPermission(addPermission_->currentData().toInt());
        run([address, permission](
                cloud::SharingPickerModel& model) { return model.addPerson(address, permission); },
            [this] { address_->clear(); });
    });
    connect(remove_, &QPushButton::clicked, this, [this] {
        if (busy_) return;
        const int row = people_->indexOfTopLevelItem(people_->currentItem());
        if (row > 0) model_->removePerson(std::size_t(row));
        refresh();
    });
    connect(linkAccess_, &QComboBox::activated, this, [this](int index) {
        if (busy_) return;
        model_->setLinkAccess(ParticipantPermission(linkAccess_->itemData(index).toInt()));
        refresh();
    });
    connect(copy_, &QPushButton::clicked, this, [this] {
        if (auto link = model_->link()) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(*link));
            linkHandedOut_ = true;
        }
    });
    connect(mail_, &QPushButton::clicked, this, [this] {
        if (auto mail = model_->mailtoURL()) {
            QDesktopServices::openUrl(QUrl(QString::fromStdString(*mail)));
            linkHandedOut_ = true;
        }
    });
    connect(save_, &QPushButton::clicked, this,
            [this] { run([](cloud::SharingPickerModel& model) { return model.save(); }, [] {}); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

void SharingPicker::refresh() {
    people_->clear();
    const auto rows = model_->rows();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto& row = rows[k];
        auto* item = new QTreeWidgetItem(
            people_, {QString::fromStdString(row.name), QString::fromStdString(row.status),
                      QString::fromStdString(row.permission)});
        if (row.isOwner) continue;
        auto* choice = makeChoices(personChoices, people_);
        choice->setCurrentIndex(choice->findData(int(row.level)));
        connect(choice, &QComboBox::activated, this, [this, k, choice](int index) {
            if (busy_) return;
            model_->setPermission(k, ParticipantPermission(choice->itemData(index).toInt()));
            refresh();
        });
        people_->setItemWidget(item, 2, choice);
    }
    for (int i = 0; i < linkAccess_->count(); ++i)
        if (ParticipantPermission(linkAccess_->itemData(i).toInt()) == model_->linkAccess())
            linkAccess_->setCurrentIndex(i);
    const bool linked = model_->link().has_value();
    copy_->setEnabled(linked && !busy_);
    mail_->setEnabled(linked && !busy_);
    save_->setEnabled(model_->hasChanges() && !busy_);
    for (QWidget* control : {static_cast<QWidget*>(add_), static_cast<QWidget*>(remove_),
                             static_cast<QWidget*>(linkAccess_), static_cast<QWidget*>(people_)})
        control->setEnabled(!busy_);
}

// While the work runs the model is the queue's: every control that edits it is
// off and its handlers return at once.
void SharingPicker::run(std::function<cloud::Result<void>(cloud::SharingPickerModel&)> work,
                        std::function<void()> done) {
    if (busy_) return;
    busy_ = true;
    message_->clear();
    refresh();
    std::weak_ptr<int> weak = alive_;
    queue_.async([this, weak, model = model_, work = std::move(work), done = std::move(done)] {
        auto outcome = work(*model);
        platform::DispatchQueue::main().async(
            [this, weak, outcome = std::move(outcome), done = std::move(done)] {
                if (!weak.lock()) return;
                busy_ = false;
                if (outcome) {
                    done();
                } else {
                    message_->setText(QString::fromStdString(outcome.error().description));
                }
                refresh();
            });
    });
}

}  // namespace platform::qt
