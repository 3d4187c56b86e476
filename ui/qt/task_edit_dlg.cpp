/*
 * A five-page wizard (general, backup, password, include, exclude) edits one working copy of a
 * task. Show loads a page from that copy, and Next and Back first store the current page into it;
 * when the page refuses, the dialog stays where it is. A later page's Load therefore sees what
 * earlier pages stored, such as the type chosen on the general page or the sources the exclude
 * page checks paths against. Only Next on the last page accepts the dialog. The item dialog lists
 * extensions or folder names found below the sources.
 */
#include "ui/qt/task_edit_dlg.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "engine/job_window.h"
#include "platform/fs/file_operations.h"
#include "platform/text/char_case.h"
#include "platform/text/encoding.h"
#include "tasks/password.h"
#include "tasks/task_store.h"
#include "tasks/settings.h"
#include "ui/qt/message_box.h"

namespace qtui {

// Sorting puts each folder before everything below it, because a string sorts before its own
// extensions, so a path need only be checked against paths already kept. E.g. {"/a/b", "/c", "/a",
// "/a"} sorts to {"/a", "/a", "/a/b", "/c"} and keeps {"/a", "/c"}: the duplicate and the nested
// folder are dropped.
std::vector<std::string> SortAndDenestSources(std::vector<std::string> sources) {
  std::sort(sources.begin(), sources.end());
  std::vector<std::string> kept;
  for (const std::string& source : sources) {
    // Empty entries are dropped, never kept as a source.
    if (source.empty()) continue;
    const bool nested = std::any_of(kept.begin(), kept.end(),
                                    [&](const std::string& earlier) { return IsSameOrBelow(source, earlier); });
    if (!nested) kept.push_back(source);
  }
  return kept;
}

bool IsSameOrBelow(const std::string& path, const std::string& folder) {
  // A "/" is added to the folder unless it ends in one, so "/ab" is not taken as below "/a".
  // "/ab/" does not start with "/a/", while "/a/b/" does, and a folder "/" covers every absolute
  // path.
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  return path == folder || (path + "/").rfind(prefix, 0) == 0;
}

std::pair<std::int64_t, std::int64_t> SizeWithUnit(std::int64_t size) {
  // Picks the largest of GiB, MiB and KiB that divides `size` exactly. 3145728 gives {3, 1048576};
  // 1536 gives {1536, 1}, since 1536 % 1024 is 512; and 0 gives {0, 1}.
  for (const std::int64_t unit : {std::int64_t{1} << 30, std::int64_t{1} << 20, std::int64_t{1024}})
    if (size != 0 && size % unit == 0) return {size / unit, unit};
  return {size, 1};
}

}  // namespace qtui

namespace {

using qtui::FromText;

// Q and S convert between std::string and QString as UTF-8.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// A folder picked to be excluded that lies in no source folder.
constexpr char kExclusionOutsideSources[] = "除外するパスはバックアップ元のフォルダの中から指定してください。";

// Refuses with a warning box and puts the focus where the input is wrong.
bool Refuse(QWidget* field, const std::string& text) {
  qtui::ShowMessageBox(field->window(), {text, Buttons::Ok, Icon::Warning});
  field->setFocus();
  // The false result lets a Store end with return Refuse(...).
  return false;
}

// A path line as the editor keeps it: trimmed, without a final "/" (but "/" stays).
std::string NormalPath(const QString& line) {
  // E.g. "  /data/photos//  " becomes "/data/photos", and "///" becomes "/".
  std::string path = S(line.trimmed());
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The absolute-path, existence and folder checks of a source or destination.
bool CheckFolder(QWidget* field, const std::string& path, const char* missing, const char* not_folder) {
  // Checks run in order: not absolute, then missing, then not a folder. The first failure is the
  // one reported, with the path appended to its message.
  if (path.empty() || path[0] != '/') return Refuse(field, "絶対パスで指定してください。\r\n\r\n" + path);
  if (!plat::fs::PathFileExists(path)) return Refuse(field, missing + path);
  if (!plat::fs::PathIsDirectory(path)) return Refuse(field, not_folder + path);
  return true;
}

QString PickFolder(QWidget* parent, const char* title, const QString& start = QString()) {
  // DontResolveSymlinks returns the path as picked, with links unresolved; an empty string means
  // the picker was cancelled.
  return QFileDialog::getExistingDirectory(parent, QString::fromUtf8(title), start,
                                           QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

// A row whose field is a layout: the label's mnemonic moves the focus to `buddy`.
void AddRow(QFormLayout* form, const char* text, QLayout* field, QWidget* buddy) {
  auto* label = new QLabel(QString::fromUtf8(text), form->parentWidget());
  label->setBuddy(buddy);
  form->addRow(label, field);
}

void AppendLine(QPlainTextEdit* edit, const QString& line) {
  QString text = edit->toPlainText();
  // The new path goes on a line of its own; the final trimmed() also drops blank lines at the
  // start and end of the whole text.
  if (!text.isEmpty() && !text.endsWith('\n')) text += '\n';
  edit->setPlainText((text + line).trimmed());
}

// Type list, name and description. A new task's name must pass name_available; an edited task's
// name field is disabled and keeps the loaded name.
class GeneralPage : public CTaskEditPage {
 public:
  GeneralPage(std::function<bool(const std::string&)> name_available, QWidget* parent)
      : CTaskEditPage(parent), name_available_(std::move(name_available)) {
    auto* form = new QFormLayout(this);
    types_ = new QListWidget(this);
    const std::pair<const char*, int> types[] = {{"メディアへの書き込み", tasks::MediaWrite},
                                                 {"ミラーリング", tasks::Mirror},
                                                 {"ミラーリング＋世代管理", tasks::MirrorGenerations},
                                                 {"ZIPアーカイブの作成", tasks::ZipArchive},
                                                 {"QVAアーカイブの作成", tasks::QvaArchive}};
    for (const auto& [text, type] : types) {
      auto* item = new QListWidgetItem(QString::fromUtf8(text), types_);
      // Each item carries its type number in UserRole; Load and Store match on that number, not on
      // the row.
      item->setData(Qt::UserRole, type);
    }
    name_ = new QLineEdit(this);
    description_ = new QLineEdit(this);
    types_->setObjectName("types");
    name_->setObjectName("name");
    description_->setObjectName("description");
    form->addRow("バックアップタイプ", types_);
    form->addRow("タスク名(&N)", name_);
    form->addRow("タスクの説明(&D)", description_);
  }

  void Load(const tasks::BackupTask& task, bool edit_mode) override {
    edit_mode_ = edit_mode;
    // An ISO image task is not offered for new tasks, but one that exists
    // keeps its type when edited: without an item for it, the page would
    // refuse to go on.
    if (edit_mode && task.Type == tasks::IsoImage && !HasType(tasks::IsoImage)) {
      auto* item = new QListWidgetItem(Q(std::string(tasks::BackupTypeText(tasks::IsoImage))), types_);
      item->setData(Qt::UserRole, tasks::IsoImage);
    }
    name_->setText(Q(task.Name));
    name_->setEnabled(!edit_mode);
    description_->setText(Q(task.Description));
    // Clearing first leaves no type selected when the task's type has no item; Store then refuses.
    types_->setCurrentRow(-1);
    types_->clearSelection();
    for (int row = 0; row < types_->count(); ++row)
      if (types_->item(row)->data(Qt::UserRole).toInt() == task.Type) types_->setCurrentRow(row);
  }

  bool Store(tasks::BackupTask& task) override {
    // Both a current item and its selection are needed, so the user must have picked a type.
    if (!types_->currentItem() || !types_->currentItem()->isSelected())
      return Refuse(types_, "バックアップタイプを指定してください。");
    task.Type = types_->currentItem()->data(Qt::UserRole).toInt();
    const std::string name = S(name_->text().trimmed());
    if (name.empty()) return Refuse(name_, "タスク名を指定してください。");
    // Only new tasks are checked against name_available; in edit mode the disabled field returns
    // the loaded name.
    if (!edit_mode_ && !name_available_(name)) return Refuse(name_, tasks::kTaskNameRefused);
    task.Name = name;
    task.Description = S(description_->text().trimmed());
    return true;
  }

  QListWidget* types_;
  QLineEdit* name_;
  QLineEdit* description_;

 private:
  bool HasType(int type) const {
    for (int row = 0; row < types_->count(); ++row)
      if (types_->item(row)->data(Qt::UserRole).toInt() == type) return true;
    return false;
  }

  std::function<bool(const std::string&)> name_available_;
  bool edit_mode_ = false;
};

// Sources, destination, generations and options. Which fields are enabled depends on the type the
// general page stored, read again at each Load.
class BackupPage : public CTaskEditPage {
 public:
  explicit BackupPage(QWidget* parent) : CTaskEditPage(parent) {
    auto* form = new QFormLayout(this);
    sources_ = new QPlainTextEdit(this);
    sources_->setTabChangesFocus(true);  // a tab character would become part of a path
    destination_ = new QLineEdit(this);
    auto* pick_source = new QPushButton("...", this);
    pick_destination_ = new QPushButton("...", this);
    generations_ = new QComboBox(this);
    // 0 to 30 generations, so the combo's index is the count itself.
    for (int i = 0; i <= 30; ++i) generations_->addItem(QString::number(i));
    no_hard_link_ = new QCheckBox("ハードリンクを使用しない", this);
    acls_ = new QCheckBox("ファイルのアクセス権をバックアップする(NTFSのみ)", this);
    streams_ = new QCheckBox("副次ストリームをバックアップする(NTFSのみ)", this);
    reset_archive_ = new QCheckBox("バックアップ後、ファイルのアーカイブ属性を解除する", this);
    auto* source_row = new QHBoxLayout;
    source_row->addWidget(sources_);
    source_row->addWidget(pick_source, 0, Qt::AlignTop);
    auto* destination_row = new QHBoxLayout;
    destination_row->addWidget(destination_);
    destination_row->addWidget(pick_destination_);
    auto* options = new QVBoxLayout;
    for (QCheckBox* box : {no_hard_link_, acls_, streams_, reset_archive_}) options->addWidget(box);
    sources_->setObjectName("sources");
    destination_->setObjectName("destination");
    generations_->setObjectName("generations");
    AddRow(form, "バックアップ元(&S)", source_row, sources_);
    AddRow(form, "バックアップ先(&E)", destination_row, destination_);
    form->addRow("保持世代数(&G)", generations_);
    AddRow(form, "オプション(&O)", options, no_hard_link_);
    connect(pick_source, &QPushButton::clicked, this, [this] {
      const QString folder = PickFolder(this, "バックアップ元のフォルダを選択");
      if (!folder.isEmpty()) AppendLine(sources_, folder);
    });
    connect(pick_destination_, &QPushButton::clicked, this, [this] {
      const QString folder = PickFolder(this, "バックアップ先のフォルダを選択");
      if (!folder.isEmpty()) destination_->setText(folder);
    });
  }

  void Load(const tasks::BackupTask& task, bool) override {
    type_ = task.Type;
    QStringList lines;
    for (const std::string& source : task.Source) lines << Q(source);
    sources_->setPlainText(lines.join('\n'));
    destination_->setText(Q(task.Destination));
    // A media-write task has no destination; its field keeps the loaded text but is disabled.
    const bool has_destination = task.Type != tasks::MediaWrite;
    destination_->setEnabled(has_destination);
    pick_destination_->setEnabled(has_destination);
    generations_->setEnabled(IsArchive());
    // Clamped to the list's 0..30; e.g. a stored 45 shows as 30.
    generations_->setCurrentIndex(std::clamp(task.SaveGeneration, 0, 30));
    acls_->setEnabled(IsMirror());
    // A box that does not apply to the type is shown unchecked even when the task holds the
    // option.
    acls_->setChecked(IsMirror() && task.IncludeACLs != 0);
    streams_->setEnabled(IsMirror() || type_ == tasks::QvaArchive);
    streams_->setChecked(streams_->isEnabled() && task.IncludeStreams != 0);
    no_hard_link_->setEnabled(type_ == tasks::MirrorGenerations);
    no_hard_link_->setChecked(no_hard_link_->isEnabled() && task.NoHardLink != 0);
    reset_archive_->setChecked(task.ResetArchiveAttr != 0);
  }

  bool Store(tasks::BackupTask& task) override {
    std::vector<std::string> sources;
    // Each non-blank line is one source. Each must be an absolute, existing folder, and the first
    // one that is not stops the page with the focus in the source box.
    for (const QString& line : sources_->toPlainText().split('\n', Qt::SkipEmptyParts)) {
      const std::string path = NormalPath(line);
      if (path.empty()) continue;
      if (!CheckFolder(sources_, path, "指定したバックアップ元が存在しないか、アクセスできません。\r\n\r\n",
                       "指定したバックアップ元はフォルダではありません。\r\n\r\n"))
        return false;
      sources.push_back(path);
    }
    // Sorted, with duplicates and nested folders removed; this order is what the task stores.
    sources = qtui::SortAndDenestSources(std::move(sources));
    // Only mirror and archive types check and store a destination; other types keep the task's
    // destination unchanged.
    if (type_ == tasks::Mirror || type_ == tasks::MirrorGenerations || IsArchive()) {
      const std::string destination = NormalPath(destination_->text());
      if (!CheckFolder(destination_, destination,
                       "指定したバックアップ先が存在しないか、アクセスできません。\r\n\r\n",
                       "指定したバックアップ先はフォルダではありません。\r\n\r\n"))
        return false;
      if (!tasks::IsDestinationFolder(destination))
        return Refuse(destination_, tasks::kDestinationRefused);
      // A destination equal to or below any source is refused; e.g. source "/data" refuses
      // destination "/data/backup".
      for (const std::string& source : sources)
        if (qtui::IsSameOrBelow(destination, source))
          return Refuse(destination_, "バックアップ先をバックアップ元の下層に指定できません。\r\n\r\n" + destination);
      task.Destination = destination;
    }
    task.Source = std::move(sources);
    // Options the type does not use are left as the task had them, not cleared.
    if (IsArchive()) task.SaveGeneration = generations_->currentIndex();
    if (IsMirror()) task.IncludeACLs = acls_->isChecked();
    if (IsMirror() || type_ == tasks::QvaArchive) task.IncludeStreams = streams_->isChecked();
    if (type_ == tasks::MirrorGenerations) task.NoHardLink = no_hard_link_->isChecked();
    task.ResetArchiveAttr = reset_archive_->isChecked();
    return true;
  }

  QPlainTextEdit* sources_;
  QLineEdit* destination_;
  QComboBox* generations_;

 private:
  bool IsMirror() const { return type_ == tasks::Mirror || type_ == tasks::MirrorGenerations; }
  bool IsArchive() const { return type_ == tasks::ZipArchive || type_ == tasks::QvaArchive; }

  QPushButton* pick_destination_;
  QCheckBox* no_hard_link_;
  QCheckBox* acls_;
  QCheckBox* streams_;
  QCheckBox* reset_archive_;
  int type_ = tasks::MediaWrite;
};

// Encryption with a password, or GZIP compression: at most one of the two, stored as
// task.Encryption.
class PasswordPage : public CTaskEditPage {
 public:
  explicit PasswordPage(QWidget* parent) : CTaskEditPage(parent) {
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel("ファイルの暗号化や圧縮の有無を指定します。", this));
    encrypt_ = new QCheckBox("バックアップファイルを暗号化する(&C)", this);
    password_ = new QLineEdit(this);
    confirmation_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    confirmation_->setEchoMode(QLineEdit::Password);
    gzip_ = new QCheckBox("バックアップファイルをGZIP圧縮する(&G)", this);
    encrypt_->setObjectName("encrypt");
    password_->setObjectName("password");
    confirmation_->setObjectName("confirmation");
    gzip_->setObjectName("gzip");
    form->addRow(encrypt_);
    form->addRow("パスワード(&P)", password_);
    form->addRow("パスワード(確認)", confirmation_);
    form->addRow(gzip_);
    connect(encrypt_, &QCheckBox::clicked, this, [this] { EncryptionRule(); });
    // Ticking GZIP unticks and disables encryption; unticking it enables encryption again.
    connect(gzip_, &QCheckBox::clicked, this, [this] {
      if (gzip_->isChecked()) encrypt_->setChecked(false);
      encrypt_->setEnabled(!gzip_->isChecked());
      EncryptionRule();
    });
  }

  void Load(const tasks::BackupTask& task, bool) override {
    type_ = task.Type;
    encrypt_->setEnabled(true);
    gzip_->setEnabled(true);
    encrypt_->setChecked(task.Encryption == tasks::QveEncrypted);
    gzip_->setChecked(task.Encryption == tasks::GzipCompressed);
    // The stored password is unscrambled and converted from code page 932 for display. The
    // confirmation field always starts empty, so going on needs the password typed again.
    password_->setText(task.Encryption == tasks::QveEncrypted
                           ? Q(plat::CodePageToUtf8(tasks::UnscramblePassword(task.Password), 932))
                           : QString());
    confirmation_->clear();
    // ZIP archives get neither option: both boxes are unticked and disabled, and so are the
    // password fields.
    if (type_ == tasks::ZipArchive) {
      for (QCheckBox* box : {encrypt_, gzip_}) {
        box->setChecked(false);
        box->setEnabled(false);
      }
      password_->setEnabled(false);
      confirmation_->setEnabled(false);
      return;
    }
    // QVA archives may be encrypted but not compressed with GZIP.
    if (type_ == tasks::QvaArchive) {
      gzip_->setChecked(false);
      gzip_->setEnabled(false);
    }
    EncryptionRule();
  }

  bool Store(tasks::BackupTask& task) override {
    // The password is cleared first, so any choice but encryption stores none.
    task.Password.clear();
    // Encryption wins if both boxes are ticked; neither box gives plain files.
    task.Encryption = encrypt_->isChecked() ? tasks::QveEncrypted
                      : gzip_->isChecked()  ? tasks::GzipCompressed
                                            : tasks::PlainFiles;
    if (task.Encryption != tasks::QveEncrypted) return true;
    const QString password = password_->text().trimmed();
    if (password.isEmpty()) return Refuse(password_, "パスワードを入力してください。");
    // Length counts the UTF-16 units of the trimmed text, which must be 4 to 56.
    if (password.size() < 4 || password.size() > 56)
      return Refuse(password_, "パスワードは4～56文字の範囲で入力してください。");
    // The stored form is code page 932: the same rule as every other place a password is set.
    if (!tasks::PasswordFitsCodePage(S(password), plat::kCodePageShiftJis))
      return Refuse(password_, tasks::kPasswordCharactersMessage);
    if (password != confirmation_->text()) return Refuse(confirmation_, "パスワードが一致しません。");
    try {
      task.Password = tasks::ScramblePassword(S(password));
    } catch (const tasks::PasswordNotStored& error) {  // too long, or no key to scramble with
      return Refuse(password_, error.what());
    }
    return true;
  }

  QCheckBox* encrypt_;
  QLineEdit* password_;
  QLineEdit* confirmation_;
  QCheckBox* gzip_;

 private:
  // Encryption enables the password fields and shuts GZIP off. Without encryption, GZIP is offered
  // again except for ZIP and QVA archives, where it stays disabled.
  void EncryptionRule() {
    const bool encrypt = encrypt_->isChecked();
    password_->setEnabled(encrypt);
    confirmation_->setEnabled(encrypt);
    if (encrypt) {
      gzip_->setChecked(false);
      gzip_->setEnabled(false);
    } else if (type_ != tasks::ZipArchive && type_ != tasks::QvaArchive) {
      gzip_->setEnabled(true);
    }
  }

  int type_ = tasks::MediaWrite;
};

// Narrows the files by modification, by attribute and by a size range; each size field takes 0 to
// 2147483647 with a unit from bytes to GB.
class IncludePage : public CTaskEditPage {
 public:
  explicit IncludePage(QWidget* parent) : CTaskEditPage(parent) {
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel("対象ファイルの絞込みを指定してください。", this));
    timestamps_ = new QComboBox(this);
    attributes_ = new QComboBox(this);
    minimum_ = new QLineEdit(this);
    maximum_ = new QLineEdit(this);
    for (QLineEdit* edit : {minimum_, maximum_}) edit->setValidator(new QIntValidator(0, 2147483647, edit));
    minimum_unit_ = new QComboBox(this);
    maximum_unit_ = new QComboBox(this);
    auto* sizes = new QHBoxLayout;
    sizes->addWidget(minimum_);
    sizes->addWidget(minimum_unit_);
    sizes->addWidget(new QLabel("から", this));
    sizes->addWidget(maximum_);
    sizes->addWidget(maximum_unit_);
    sizes->addWidget(new QLabel("のファイル", this));
    // Tab follows the row as it reads: each size, then its unit.
    QWidget::setTabOrder(minimum_, minimum_unit_);
    QWidget::setTabOrder(minimum_unit_, maximum_);
    QWidget::setTabOrder(maximum_, maximum_unit_);
    minimum_->setObjectName("minimum");
    minimum_unit_->setObjectName("minimumUnit");
    maximum_->setObjectName("maximum");
    maximum_unit_->setObjectName("maximumUnit");
    form->addRow("タイムスタンプ(&T)", timestamps_);
    form->addRow("ファイル属性(&A)", attributes_);
    AddRow(form, "ファイルサイズ(&S)", sizes, minimum_);
  }

  void Load(const tasks::BackupTask& task, bool) override {
    timestamps_->clear();
    timestamps_->addItem("すべてのファイル", 0);
    timestamps_->addItem("前回のバックアップ以降に更新されたファイル", 1);
    // Item data 1 means the modified-only choice; Store reads it back as ModifiedOnly.
    timestamps_->setCurrentIndex(task.ModifiedOnly ? 1 : 0);
    attributes_->clear();
    attributes_->addItem("すべての属性", 0xFFFFFFFFu);
    attributes_->addItem("アーカイブ属性のみ", 0x20u);
    // A stored value matching neither item leaves nothing selected (findData gives -1), and Store
    // then keeps the task's value.
    attributes_->setCurrentIndex(attributes_->findData(task.IncludeAttributes));
    LoadSize(task.MinimumSize, minimum_, minimum_unit_);
    LoadSize(task.MaximumSize, maximum_, maximum_unit_);
  }

  bool Store(tasks::BackupTask& task) override {
    task.ModifiedOnly = timestamps_->currentData().toInt() != 0;
    if (attributes_->currentIndex() >= 0) task.IncludeAttributes = attributes_->currentData().toUInt();
    const std::int64_t minimum = SizeOf(minimum_, minimum_unit_);
    const std::int64_t maximum = SizeOf(maximum_, maximum_unit_);
    // Only a positive maximum is compared with the minimum: 10 MB to 0 passes, while 10 MB to 5 MB
    // is refused.
    if (maximum > 0 && maximum < minimum) return Refuse(minimum_, "ファイルサイズの指定が不正です。");
    task.MinimumSize = minimum;
    task.MaximumSize = maximum;
    return true;
  }

  QComboBox* minimum_unit_;
  QComboBox* maximum_unit_;
  QLineEdit* minimum_;
  QLineEdit* maximum_;

 private:
  // Rebuilt at each Load. A size is shown in the largest unit that divides it exactly; e.g.
  // 2097152 shows as 2 MB.
  static void LoadSize(std::int64_t size, QLineEdit* edit, QComboBox* units) {
    units->clear();
    const std::pair<const char*, std::int64_t> unit_items[] = {
        {"Bytes", 1}, {"KB", 1024}, {"MB", 0x100000}, {"GB", 0x40000000}};
    for (const auto& [text, unit] : unit_items) units->addItem(text, QVariant::fromValue<qlonglong>(unit));
    const auto [number, unit] = qtui::SizeWithUnit(size);
    edit->setText(QString::number(number));
    units->setCurrentIndex(units->findData(QVariant::fromValue<qlonglong>(unit)));
  }
  // Widened to 64 bits before multiplying: the largest entry, 2147483647 GB, is about 2.3e18 and
  // fits. An empty field counts as 0.
  static std::int64_t SizeOf(QLineEdit* edit, QComboBox* units) {
    return static_cast<std::int64_t>(edit->text().toInt()) * units->currentData().toLongLong();
  }

  QComboBox* timestamps_;
  QComboBox* attributes_;
};

// Attribute boxes, extension and folder-name lists, and exclusion paths that must lie in a source.
// Load keeps a copy of the task, so the picker and the checks use the sources the backup page
// stored.
class ExcludePage : public CTaskEditPage {
 public:
  explicit ExcludePage(QWidget* parent) : CTaskEditPage(parent) {
    auto* form = new QFormLayout(this);
    form->addRow(new QLabel("除外ファイルを指定してください。", this));
    hidden_ = new QCheckBox("隠しファイル(&H)", this);
    system_ = new QCheckBox("システムファイル(&S)", this);
    extensions_ = new QLineEdit(this);
    folders_ = new QLineEdit(this);
    paths_ = new QPlainTextEdit(this);
    paths_->setTabChangesFocus(true);
    auto* pick_extensions = new QPushButton("...", this);
    auto* pick_folders = new QPushButton("...", this);
    auto* pick_path = new QPushButton("...", this);
    auto* attributes = new QHBoxLayout;
    attributes->addWidget(hidden_);
    attributes->addWidget(system_);
    const auto row = [this](QWidget* field, QPushButton* button) {
      auto* layout = new QHBoxLayout;
      layout->addWidget(field);
      layout->addWidget(button, 0, Qt::AlignTop);
      return layout;
    };
    extensions_->setObjectName("extensions");
    folders_->setObjectName("folders");
    pick_folders->setObjectName("pickFolders");
    paths_->setObjectName("paths");
    AddRow(form, "属性(&A)", attributes, hidden_);
    AddRow(form, "拡張子(&E)", row(extensions_, pick_extensions), extensions_);
    AddRow(form, "フォルダ名(&N)", row(folders_, pick_folders), folders_);
    AddRow(form, "パス(&F)", row(paths_, pick_path), paths_);
    connect(pick_extensions, &QPushButton::clicked, this, [this] { AddItems(CSelectItemDlg::Extensions); });
    connect(pick_folders, &QPushButton::clicked, this, [this] { AddItems(CSelectItemDlg::FolderNames); });
    pick_path->setObjectName("pickPath");
    connect(pick_path, &QPushButton::clicked, this, [this] {
      // The picker opens in the first source; a folder chosen outside every
      // source could never be excluded, which the user is told.
      const QString start = task_.Source.empty() ? QString() : Q(task_.Source.front());
      const QString folder = PickFolder(this, "除外するパスの指定", start);
      if (folder.isEmpty()) return;
      if (InsideASource(S(folder))) AppendLine(paths_, folder);
      else Refuse(paths_, std::string(kExclusionOutsideSources) + "\r\n\r\n" + S(folder));
    });
  }

  void Load(const tasks::BackupTask& task, bool) override {
    task_ = task;
    // Lists are shown joined by JoinList and split back by SplitList in Store.
    extensions_->setText(Q(tasks::JoinList(task.ExcludeExtensions)));
    folders_->setText(Q(tasks::JoinList(task.ExcludeDirectories)));
    QStringList lines;
    for (const std::string& path : task.ExcludePaths) lines << Q(path);
    paths_->setPlainText(lines.join('\n'));
    // Bit 0x02 drives the hidden box and 0x04 the system box; Store writes back only these two
    // bits, and any other bits are dropped.
    hidden_->setChecked(task.ExcludeAttributes & 0x02);
    system_->setChecked(task.ExcludeAttributes & 0x04);
  }

  bool Store(tasks::BackupTask& task) override {
    // Entries are lower-cased, so "JPG" and "jpg" are stored alike.
    task.ExcludeExtensions = LowerCasedList(extensions_->text());
    task.ExcludeDirectories = LowerCasedList(folders_->text());
    task.ExcludePaths.clear();
    // Unlike the picker, typed paths outside every source are dropped without a warning.
    for (const QString& line : paths_->toPlainText().split('\n', Qt::SkipEmptyParts)) {
      const std::string path = S(line.trimmed());
      if (InsideASource(path)) task.ExcludePaths.push_back(path);
    }
    task.ExcludeAttributes = (hidden_->isChecked() ? 0x02u : 0u) | (system_->isChecked() ? 0x04u : 0u);
    return true;
  }

  QLineEdit* extensions_;
  QLineEdit* folders_;
  QPlainTextEdit* paths_;

 private:
  bool InsideASource(const std::string& path) const {
    return std::any_of(task_.Source.begin(), task_.Source.end(),
                       [&](const std::string& source) { return qtui::IsSameOrBelow(path, source); });
  }
  static std::vector<std::string> LowerCasedList(const QString& text) {
    std::vector<std::string> items = tasks::SplitList(S(text));
    for (std::string& item : items) item = plat::CharLower(item);
    return items;
  }
  void AddItems(CSelectItemDlg::Mode mode) {
    CSelectItemDlg select(task_, mode, this);
    if (select.exec() != QDialog::Accepted) return;
    QLineEdit* edit = mode == CSelectItemDlg::Extensions ? extensions_ : folders_;
    QString text = edit->text().trimmed();
    // Folder names are kept apart by a doubled ";" after earlier text; an
    // empty field needs no separator at all.
    if (mode == CSelectItemDlg::FolderNames && !text.isEmpty()) {
      text += text.endsWith(';') ? ";" : ";;";
    } else if (!text.isEmpty() && !text.endsWith(';')) {
      text += ';';
    }
    // E.g. extensions "jpg" plus picks "png" and "gif" give "jpg;png;gif;"; folder names "tmp"
    // plus "cache" give "tmp;;cache;".
    for (const std::string& item : select.Selected()) text += Q(item) + ";";
    edit->setText(text.trimmed());
  }

  tasks::BackupTask task_;  // the sources the paths must lie in
  QCheckBox* hidden_;
  QCheckBox* system_;
};

}  // namespace

// task_ is a working copy the pages store into; the pages are children of the stack, in the order
// Next walks them.
CTaskEditDlg::CTaskEditDlg(const tasks::BackupTask& task, bool edit_mode,
                           std::function<bool(const std::string&)> name_available, QWidget* parent)
    : QDialog(parent),
      task_(task),
      edit_mode_(edit_mode),
      stack_(new QStackedWidget(this)),
      back_(new QPushButton("前へ", this)),
      next_(new QPushButton("次へ", this)) {
  setWindowTitle(edit_mode ? "タスクの編集" : "タスクの作成");
  resize(560, 420);
  pages_ = {new GeneralPage(std::move(name_available), stack_), new BackupPage(stack_),
            new PasswordPage(stack_), new IncludePage(stack_), new ExcludePage(stack_)};
  for (CTaskEditPage* page : pages_) stack_->addWidget(page);
  auto* cancel = new QPushButton("キャンセル", this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(back_);
  buttons->addWidget(next_);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(stack_, 1);
  layout->addLayout(buttons);
  next_->setDefault(true);
  connect(next_, &QPushButton::clicked, this, &CTaskEditDlg::OnNext);
  connect(back_, &QPushButton::clicked, this, &CTaskEditDlg::OnBack);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Loads the general page from the task before the dialog appears.
  Show(0);
}

void CTaskEditDlg::Show(int index) {
  current_ = index;
  // A page is reloaded from task_ each time it is shown, so Back shows what was stored and each
  // page reads what earlier pages stored.
  pages_[static_cast<size_t>(index)]->Load(task_, edit_mode_);
  stack_->setCurrentIndex(index);
  back_->setEnabled(index > 0);
  // On the last page the Next button reads as the finish button.
  next_->setText(index + 1 == static_cast<int>(pages_.size()) ? "完了" : "次へ");
}

void CTaskEditDlg::OnNext() {
  // A refusing page keeps the dialog where it is; the page has already shown why.
  if (!pages_[static_cast<size_t>(current_)]->Store(task_)) return;
  if (current_ + 1 == static_cast<int>(pages_.size())) {
    accept();
    return;
  }
  Show(current_ + 1);
}

void CTaskEditDlg::OnBack() {
  // Going back also stores the page, so a page with invalid input cannot be left in either
  // direction.
  if (current_ == 0 || !pages_[static_cast<size_t>(current_)]->Store(task_)) return;
  Show(current_ - 1);
}

// Walks each source recursively, skipping folders it may not read, and gathers a sorted set
// without duplicates. It collects folder names that are not links, or the lower-cased text after
// the last dot of file names. An error while iterating stops that source's walk, and the other
// sources still run. E.g. "a.JPG" and "b.jpg" give one "jpg", and "archive.tar.gz" gives "gz".
std::vector<std::string> CollectItems(const std::vector<std::string>& sources, CSelectItemDlg::Mode mode) {
  namespace fs = std::filesystem;
  std::set<std::string> found;
  for (const std::string& source : sources) {
    std::error_code error;
    for (fs::recursive_directory_iterator it(source, fs::directory_options::skip_permission_denied, error), end;
         it != end; it.increment(error)) {
      if (error) break;
      const std::string name = it->path().filename().string();
      if (mode == CSelectItemDlg::FolderNames) {
        if (it->is_directory(error) && !it->is_symlink(error)) found.insert(name);
      } else if (!it->is_directory(error)) {
        if (const size_t dot = name.rfind('.'); dot != std::string::npos)
          found.insert(plat::CharLower(name.substr(dot + 1)));
      }
    }
  }
  return {found.begin(), found.end()};
}

CSelectItemDlg::CSelectItemDlg(const tasks::BackupTask& task, Mode mode, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
  setWindowTitle(mode == Extensions ? "拡張子の選択" : "フォルダ名の選択");
  auto* heading = new QLabel(mode == Extensions ? "拡張子" : "フォルダ名", this);
  // Each found item becomes an unticked check box; nothing is preselected.
  for (const std::string& text : CollectItems(task.Source, mode)) {
    auto* item = new QListWidgetItem(Q(text), list_);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  auto* ok = new QPushButton("OK", this);
  auto* cancel = new QPushButton("キャンセル", this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
}

// Ticked items in list order, which is the sorted order CollectItems returned.
std::vector<std::string> CSelectItemDlg::Selected() const {
  std::vector<std::string> ticked;
  for (int row = 0; row < list_->count(); ++row)
    if (list_->item(row)->checkState() == Qt::Checked) ticked.push_back(S(list_->item(row)->text()));
  return ticked;
}
