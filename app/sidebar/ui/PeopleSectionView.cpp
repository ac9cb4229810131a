/*
 * Shows the people of a PeopleSectionModel as a foldable list and passes clicks, renames and menu
 * choices back to it. A change of the model arrives through onChange and schedules a rebuild,
 * which replaces content_ with a new header and new rows; whatever must survive that lives in the
 * model, the settings or the view, not in a row. Portraits take another path: rows request them
 * when shown, and a new version of the store repaints the existing rows. Folding animates first
 * and then writes the setting, while unfolding writes it first and animates the rebuilt list.
 */
#include "app/sidebar/ui/PeopleSectionView.hpp"

#include <QAbstractAnimation>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "app/sidebar/FilterPanelModel.hpp"
#include "app/sidebar/ui/FavoriteThumbnailView.hpp"
#include "app/sidebar/ui/SidebarViewSupport.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/Symbols.hpp"

namespace quillmarsh {

namespace {

// "(N)": the person's faces.
QString faceCountText(const SearchPerson& person) {
    // The cast gives the 64-bit argument that %lld expects. With the untranslated format, 12 faces
    // read "(12)".
    return QString::fromStdString(platform::L10n::format(platform::L10n::text("(%lld)", "(%lld)"),
                                                         std::int64_t(person.faceCount)));
}

// The round portrait: the person's picture filling a dark circle, else the
// person symbol, under a faint ring.
void paintPortrait(QPainter& painter, const QRect& circle, const std::optional<BitmapImage>& image,
                   const QPalette& palette) {
    QPainterPath round;
    round.addEllipse(QRectF(circle));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The clip stays in force until the first restore. It cuts off the parts of a portrait that
    // aspectFillRect lets hang over the circle.
    painter.setClipPath(round);
    painter.fillPath(round, QColor(0, 0, 0, 71));
    const QImage portrait = favoriteThumbnailImage(image);
    if (!portrait.isNull()) {
        painter.drawImage(aspectFillRect(QRectF(circle), portrait.width(), portrait.height()),
                          portrait);
    } else {
        QRectF symbol(0, 0, PeopleSectionView::placeholderSide, PeopleSectionView::placeholderSide);
        symbol.moveCenter(QRectF(circle).center());
        platform::qt::paintSymbol(painter, symbol, "person.fill",
                                  palette.color(QPalette::PlaceholderText));
    }
    painter.restore();
    // The ring is drawn after the clip is gone, because half of its stroke lies outside the circle
    // and would be cut away.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 31), 1));
    painter.drawEllipse(QRectF(circle));
    painter.restore();
}

// The portrait on its own, for the row that edits a name.
class PersonPortrait final : public QWidget {
public:
    PersonPortrait(std::int64_t personID, PersonThumbnailStore& portraits, QWidget* parent)
        : QWidget(parent), personID_(personID), portraits_(portraits) {
        setFixedSize(PeopleSectionView::portraitSide, PeopleSectionView::portraitSide);
    }

protected:
    // The portrait is requested when the widget is shown, not when it is built. Until the store
    // has an image, paintPortrait draws the person symbol.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        portraits_.request(personID_);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintPortrait(painter, rect(), portraits_.image(personID_), palette());
    }

private:
    std::int64_t personID_;
    PersonThumbnailStore& portraits_;
};

// The name field: Return saves, Escape leaves the name as it was.
class PersonNameField final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> onCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Returning without the base class keeps the event accepted, so Escape does not travel on
        // to the parent widgets. Without onCancel the key is handled like any other.
        if (event->key() == Qt::Key_Escape && onCancel) {
            onCancel();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

// The row of a person whose name is being edited.
class PersonRenameRow final : public QWidget {
public:
    static constexpr int height = 32;

    PersonRenameRow(const SearchPerson& person, PersonThumbnailStore& portraits,
                    PeopleSectionModel& model, QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(height);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 3, 6, 3);
        row->setSpacing(8);
        row->addWidget(new PersonPortrait(person.id, portraits, this));
        // The field starts from the model's draft, not from the person's name. Together with
        // textEdited, which stores each edit in the model, this carries half-typed text over a
        // rebuild that replaces this row.
        field_ = new PersonNameField(QString::fromStdString(model.draft()), this);
        field_->setObjectName("PersonNameField");
        field_->setPlaceholderText(localizedText("Name"));
        QFont font = field_->font();
        font.setPixelSize(12);
        field_->setFont(font);
        row->addWidget(field_, 1);
        auto* count = new QLabel(faceCountText(person), this);
        QFont small = count->font();
        small.setPixelSize(11);
        count->setFont(small);
        count->setForegroundRole(QPalette::PlaceholderText);
        row->addWidget(count);
        // Both act on the next turn: they rebuild the list this row is in.
        PeopleSectionModel* section = &model;
        QObject::connect(field_, &QLineEdit::textEdited, this,
                         [section](const QString& text) { section->setDraft(text.toStdString()); });
        // The text is copied before the block is queued, and the block captures the model and the
        // person instead of the row, which may be gone by the time it runs.
        QObject::connect(field_, &QLineEdit::returnPressed, this, [this, section, person] {
            const std::string draft = field_->text().toStdString();
            platform::DispatchQueue::main().async(
                [section, person, draft] { section->commitRename(person, draft); });
        });
        field_->onCancel = [section] {
            platform::DispatchQueue::main().async([section] { section->cancelRename(); });
        };
    }

protected:
    // A rebuild creates a new field, so the focus is taken whenever the row appears and typing can
    // go on without a click.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        field_->setFocus(Qt::OtherFocusReason);
    }

private:
    PersonNameField* field_ = nullptr;
};

// One person: the round portrait, the name and the face count.
class PersonRow final : public QWidget {
public:
    PersonRow(const SearchPerson& person, bool selected, PersonThumbnailStore& portraits,
              PeopleSectionModel& model, QWidget* parent)
        : QWidget(parent),
          person_(person),
          selected_(selected),
          portraits_(portraits),
          model_(model) {
        setObjectName("PersonRow");
        // The missing pixel is the spacing of 1 that rebuild sets between rows, so one row and its
        // gap together take rowHeight.
        setFixedHeight(int(PeopleSectionModel::rowHeight) - 1);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromStdString(personDisplayName(person)));
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        portraits_.request(person_.id);
    }
    // The base class is left out on purpose of delivery: it would ignore the press, whereas an
    // accepted press brings the matching release to this row.
    void mousePressEvent(QMouseEvent*) override { secondClick_ = false; }
    // The release that ends a double-click's second press is not a click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && !secondClick_ &&
            rect().contains(event->position().toPoint()))
            model_.click(person_);
    }
    // Qt sends press, release, double-click, release. The model therefore gets click and then
    // doubleClick, and the flag keeps the last release from counting as another click; the next
    // plain press clears it.
    void mouseDoubleClickEvent(QMouseEvent*) override {
        secondClick_ = true;
        model_.doubleClick(person_);
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu(this);
        menu.addAction(localizedText("Rename…"), this, [this] { model_.beginRename(person_); });
        // The submenu is added only when there is somebody to merge into, so it never opens empty.
        // Each action keeps its own copy of the target.
        const auto targets = model_.mergeTargets(person_);
        if (!targets.empty()) {
            QMenu* merge = menu.addMenu(localizedText("Merge into…"));
            for (const auto& target : targets) {
                merge->addAction(QString::fromStdString(personDisplayName(target)), this,
                                 [this, target] { model_.merge(person_, target); });
            }
        }
        // The faces are read as the menu is built.
        if (const auto choices = model_.coverChoices(person_); !choices.empty()) {
            QMenu* cover = menu.addMenu(localizedText("Use as Cover"));
            for (const auto& choice : choices)
                cover->addAction(QString::fromStdString(choice.label), this,
                                 [this, face = choice.face] { model_.setCover(person_, face); });
        }
        menu.addSeparator();
        menu.addAction(localizedText("Hide"), this, [this] { model_.hide(person_); });
        menu.exec(event->globalPos());
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Leaves one pixel free above and below, so the backgrounds of neighbouring selected rows
        // do not touch.
        const QRect area = rect().adjusted(0, 1, 0, -1);
        if (selected_) {
            QPainterPath background;
            background.addRoundedRect(QRectF(area), 4, 4);
            painter.fillPath(background, sidebarAccentColor());
        }
        const int side = PeopleSectionView::portraitSide;
        const QRect circle(area.left() + 6, area.top() + (area.height() - side) / 2, side, side);
        paintPortrait(painter, circle, portraits_.image(person_.id), palette());

        // A person without a name still gets a text from personDisplayName; the light weight and
        // the placeholder colour set it apart from a real name.
        const bool named = !person_.name.empty();
        QFont name = font();
        name.setPixelSize(12);
        name.setWeight(named ? QFont::Normal : QFont::Light);
        const QColor nameColour =
            selected_ ? QColor(Qt::black)
                      : palette().color(named ? QPalette::Text : QPalette::PlaceholderText);
        const QString count = faceCountText(person_);
        QFont small = font();
        small.setPixelSize(11);
        const int countWidth = QFontMetrics(small).horizontalAdvance(count);
        // right() is the last pixel inside the rectangle: a circle at 6 with side 26 ends at 31,
        // so the name starts at 40, 8 pixels after the circle.
        const int left = circle.right() + 9;
        // The count's width is reserved before the name is elided, so a long name cannot push it
        // out. In a row 240 wide with a count of 20, the name gets 239 - 6 - 40 - 20 - 8 = 165. In
        // a very narrow row the width stops at 0.
        const int width = std::max(0, area.right() - 6 - left - countWidth - 8);
        const QString text = QFontMetrics(name).elidedText(
            QString::fromStdString(personDisplayName(person_)), Qt::ElideRight, width);
        painter.setFont(name);
        painter.setPen(nameColour);
        painter.drawText(QRect(left, area.top(), width, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text);
        painter.setFont(small);
        painter.setPen(selected_ ? QColor(0, 0, 0, 178) : QColor(128, 128, 128));
        // The count follows the name as drawn, 8 pixels after the elided text, and is not aligned
        // to the right edge.
        painter.drawText(QRect(left + QFontMetrics(name).horizontalAdvance(text) + 8, area.top(),
                               countWidth + 2, area.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, count);
    }

private:
    SearchPerson person_;
    bool selected_;
    bool secondClick_ = false;
    PersonThumbnailStore& portraits_;
    PeopleSectionModel& model_;
};

}  // namespace

PeopleSectionView::PeopleSectionView(FolderManager& folders, PeopleSource source,
                                     PersonThumbnailStore& portraits, QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<PeopleSectionModel>(folders, std::move(source), portraits,
                                                  platform::NotificationCenter::defaultCenter())),
      portraits_(portraits) {
    setObjectName("PeopleSection");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    // Set before the first rebuild. From here on, changes go through the scheduler and do not
    // rebuild in the middle of a model call.
    model_->onChange = [this] { scheduleRebuild(); };
    // Qt gives milliseconds and the model takes seconds: 400 becomes 0.4.
    model_->doubleClickInterval = QApplication::doubleClickInterval() / 1000.0;
    // Each change of the store stands for new rows: they ask for their
    // portraits again (after the store was emptied, anew) and redraw.
    versionObserver_ = portraits_.version.subscribe(
        [this](std::uint64_t) {
            for (const std::int64_t id : rowPeople_) portraits_.request(id);
            for (auto* row : findChildren<QWidget*>()) row->update();
        },
        {.skipCurrent = true, .deliverOnMain = true});
    // The first rebuild runs directly, so the section has its content as soon as it is
    // constructed; loading waits for showEvent.
    rebuild();
}

PeopleSectionView::~PeopleSectionView() {
    versionObserver_.cancel();
    // Its end would write the settings and rebuild a view that is going.
    if (animation_) {
        animation_->disconnect();
        delete animation_;
    }
    // redraw_ is declared after model_ and so is destroyed before it. A change reported while the
    // model is being destroyed would otherwise schedule on a dead object.
    model_->onChange = nullptr;
}

// The people are reloaded each time the section is shown, not only the first time.
void PeopleSectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_->reload();
}

// Several changes in one turn of the main queue lead to a single rebuild. The delay also lets a
// row finish the event that caused the change before the row is replaced.
void PeopleSectionView::scheduleRebuild() {
    redraw_.schedule();
}

void PeopleSectionView::rebuild() {
    // From here content_ is a new, empty widget. It joins layout_ only at the end, after it has
    // been filled.
    auto* stack = replaceContent(*layout_, content_, this);
    rowPeople_.clear();
    // Reports changes only. The flag starts as true, so the first rebuild finds a change only when
    // the models are missing, and the callback cannot be set yet while the constructor runs: an
    // owner reads shownAvailable() after creating the view.
    if (model_->modelsAvailable() != shownAvailable_) {
        shownAvailable_ = model_->modelsAvailable();
        if (onAvailabilityChange) onAvailabilityChange();
    }
    // Without the face models there is no section, not even its header.
    if (!model_->modelsAvailable()) return;
    auto& defaults = platform::UserDefaults::standard();
    const bool expanded = defaults.value(SidebarDefaults::isPeopleExpanded);
    const auto& people = model_->people();

    auto* header = makeSectionHeader(localizedText("People"), expanded, content_, 6);
    header->setObjectName("PeopleHeader");
    if (!people.empty()) {
        // Everyone loaded, also those beyond the rows shown, at the far end.
        auto* count = new QLabel(QString::number(people.size()), header);
        count->setObjectName("PeopleCount");
        QFont small = count->font();
        small.setPixelSize(11);
        count->setFont(small);
        count->setForegroundRole(QPalette::PlaceholderText);
        // Lets a click on the number reach the header button beneath it.
        count->setAttribute(Qt::WA_TransparentForMouseEvents);
        header->layout()->addWidget(count);
    }
    // The handler keeps the expanded state this header was built with. That stays right because
    // each flip schedules a rebuild, which makes a new header with a new handler.
    connect(header, &QPushButton::clicked, this, [this, expanded] {
        const auto flip = [this, expanded] {
            platform::UserDefaults::standard().set(SidebarDefaults::isPeopleExpanded.key(),
                                                   !expanded);
            scheduleRebuild();
        };
        if (!expanded) {
            // There is no list to animate yet. The flag tells the coming rebuild to unfold the one
            // it creates.
            opening_ = true;
            return flip();
        }
        // The list folds up first, then closes.
        animateHeights(this, animation_, {list_}, false, flip);
    });
    stack->addWidget(header);
    // Drops the pointer to the previous list, which replaceContent has already marked for
    // deletion. A collapsed section keeps it null.
    list_ = nullptr;

    if (expanded) {
        if (people.empty()) {
            auto* none = new QLabel(QString::fromStdString(model_->emptyText()), content_);
            none->setObjectName("NoPeople");
            none->setWordWrap(true);
            none->setContentsMargins(24, 0, 0, 8);
            QFont small = none->font();
            small.setPixelSize(11);
            none->setFont(small);
            // The secondary colour at 0.7.
            QPalette faint = none->palette();
            QColor ink = faint.color(QPalette::PlaceholderText);
            ink.setAlphaF(0.7f);
            faint.setColor(QPalette::WindowText, ink);
            none->setPalette(faint);
            stack->addWidget(none);
            list_ = none;
        } else {
            auto* scroll = new QScrollArea(content_);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* rows = new QWidget(scroll);
            auto* column = new QVBoxLayout(rows);
            column->setContentsMargins(18, 0, 12, 8);
            column->setSpacing(1);
            // Limits the rows but not the count in the header: with maxRows at 60, 75 people give
            // 60 rows under a header that says 75.
            for (std::size_t k = 0; k < std::min(people.size(), PeopleSectionModel::maxRows); ++k) {
                const SearchPerson person = people[k];
                // Recorded before the branch, so the person being renamed also gets the portrait
                // requested again when the store changes.
                rowPeople_.push_back(person.id);
                if (model_->renaming() == person.id) {
                    column->addWidget(new PersonRenameRow(person, portraits_, *model_, rows));
                    continue;
                }
                column->addWidget(
                    new PersonRow(person, model_->isSelected(person), portraits_, *model_, rows));
            }
            // Takes up spare height, so a few rows stay together at the top of a taller list.
            column->addStretch(1);
            scroll->setWidget(rows);
            scroll->setFixedHeight(
                int(model_->listHeight(defaults.value(SidebarDefaults::peopleHeight))));
            stack->addWidget(scroll);
            list_ = scroll;
        }
        // Runs only for a rebuild caused by opening the header. The flag is cleared right after,
        // so later model changes do not replay the unfolding.
        if (opening_) animateHeights(this, animation_, {list_}, true, {});
    }
    opening_ = false;
    layout_->addWidget(content_);
}

}  // namespace quillmarsh
