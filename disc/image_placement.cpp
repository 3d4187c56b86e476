#include "disc/image_placement.h"

#include "platform/fs/file_info.h"

namespace discjob {

using namespace plat::imaging;
using plat::FAILED;
using plat::HRESULT;
using plat::S_OK;

namespace {

constexpr std::int64_t kBlockBytes = 2048;

HRESULT Fail(PlacementReport* report, const char* call, HRESULT code) {
  report->failed_call = call;
  return code;
}

// Every prefix of `path` that ends before a "/" and the whole path:
// "a/b/c" gives "a", "a/b", "a/b/c". A leading "/" stays on each.
std::vector<std::string> Prefixes(const std::string& path) {
  std::vector<std::string> prefixes;
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    prefixes.push_back(path.substr(0, slash));
  if (!path.empty() && path != "/") prefixes.push_back(path);
  return prefixes;
}

// Makes the folder at `path` unless the image has an item there; whether it
// was added now. A refusal for the image's size is passed over: the file's
// own add will then fail.
HRESULT EnsureFolder(UdfImage& image, ImageFolder& root, const std::string& path,
                     bool* added, PlacementReport* report) {
  *added = false;
  ItemKind kind = ItemKind::None;
  HRESULT hr = image.Exists(path, &kind);
  if (FAILED(hr)) return Fail(report, "IFileSystemImage::Exists()", hr);
  if (kind != ItemKind::None) return S_OK;
  hr = root.AddFolder(path);
  if (hr == IMAGE_E_SIZE_LIMIT) return S_OK;
  if (FAILED(hr)) return Fail(report, "IFsiDirectoryItem::AddDirectory()", hr);
  *added = true;
  return S_OK;
}

// The folders of `sub_folders` ("a/b": a, then a/b) below the disc folder,
// with the times of the source folders they stand for.
HRESULT MakeSubFolders(UdfImage& image, ImageFolder& root, const DiscFile& file,
                       const std::string& sub_folders, PlacementReport* report) {
  if (sub_folders.empty()) return S_OK;
  for (const std::string& prefix : Prefixes(sub_folders)) {
    const std::string path = file.disc_folder + "/" + prefix;
    bool added = false;
    HRESULT hr = EnsureFolder(image, root, path, &added, report);
    if (FAILED(hr)) return hr;
    if (!added) continue;
    ImageItem item;
    hr = root.Find(path, &item);
    if (FAILED(hr)) return Fail(report, "IFsiDirectoryItem::get_Item()", hr);
    plat::fs::FileEntry source;
    if (plat::fs::GetFileEntry(file.source_root + "/" + prefix, source) &&
        (source.attributes & plat::fs::FILE_ATTRIBUTE_DIRECTORY)) {
      item.SetCreationTime(source.creation_time);
      item.SetLastAccessTime(source.last_access_time);
      item.SetLastWriteTime(source.last_write_time);
      item.SetPermissions(source.mode);
    }
  }
  return S_OK;
}

HRESULT AddWithTimes(ImageFolder& root, const std::string& path, const DiscFile& file,
                     plat::IStream* stream, PlacementReport* report) {
  HRESULT hr = root.AddFile(path, stream);
  if (hr == IMAGE_E_SIZE_LIMIT) return hr;
  if (FAILED(hr)) return Fail(report, "IFsiDirectoryItem::AddFile()", hr);
  ImageItem item;
  if (FAILED(hr = root.Find(path, &item))) return Fail(report, "IFsiDirectoryItem::get_Item()", hr);
  if (FAILED(hr = item.SetCreationTime(file.creation_time)))
    return Fail(report, "IFsiItem::put_CreationTime()", hr);
  if (FAILED(hr = item.SetLastAccessTime(file.last_access_time)))
    return Fail(report, "IFsiItem::put_LastAccessedTime()", hr);
  if (FAILED(hr = item.SetLastWriteTime(file.last_write_time)))
    return Fail(report, "IFsiItem::put_LastModifiedTime()", hr);
  // No hidden flag: on Linux a leading dot is part of the name, and the
  // Linux UDF driver would leave a hidden entry out of listings.
  if (FAILED(hr = item.SetPermissions(file.mode))) return Fail(report, "IFsiItem::put_Permissions()", hr);
  return S_OK;
}

// The disc folder and the folders of `sub_folders` below it.
HRESULT MakeFolders(UdfImage& image, ImageFolder& root, const DiscFile& file,
                    const std::string& sub_folders, PlacementReport* report) {
  for (const std::string& prefix : Prefixes(file.disc_folder)) {
    bool added = false;
    if (const HRESULT hr = EnsureFolder(image, root, prefix, &added, report); FAILED(hr)) return hr;
  }
  return MakeSubFolders(image, root, file, sub_folders, report);
}

HRESULT Place(UdfImage& image, const DiscFile& file, plat::IStream* stream,
              PlacementReport* report) {
  ImageFolder root = image.Root();
  const std::size_t last_slash = file.relative_path.rfind('/');
  const std::string sub_folders =
      last_slash == std::string::npos ? std::string() : file.relative_path.substr(0, last_slash);
  if (const HRESULT hr = MakeFolders(image, root, file, sub_folders, report); FAILED(hr)) return hr;
  return AddWithTimes(root, DiscPath(file), file, stream, report);
}

// The folder itself, once its chain is made: a folder the image had no
// room for is missing.
HRESULT PlaceFolder(UdfImage& image, const DiscFile& folder, PlacementReport* report) {
  ImageFolder root = image.Root();
  HRESULT hr = MakeFolders(image, root, folder, folder.relative_path, report);
  if (FAILED(hr)) return hr;
  ItemKind kind = ItemKind::None;
  if (FAILED(hr = image.Exists(DiscPath(folder), &kind)))
    return Fail(report, "IFileSystemImage::Exists()", hr);
  return kind == ItemKind::Folder ? S_OK : IMAGE_E_SIZE_LIMIT;
}

}  // namespace

std::string DiscPath(const DiscFile& file) {
  return file.relative_path.empty() ? file.disc_folder : file.disc_folder + "/" + file.relative_path;
}

HRESULT AddFolderToImage(UdfImage& image, const DiscFile& folder, PlacementReport* report) {
  const std::int32_t change_point = image.ChangePoint();
  const HRESULT hr = PlaceFolder(image, folder, report);
  if (FAILED(hr)) image.RollbackToChangePoint(change_point);
  return hr;
}

HRESULT AddFileToImage(UdfImage& image, const DiscFile& file, plat::IStream* stream,
                       PlacementReport* report) {
  const std::int32_t change_point = image.ChangePoint(), limit = image.FreeMediaBlocks(),
                     used = image.UsedBlocks();
  const std::int64_t needed = static_cast<std::int64_t>(file.source_size / kBlockBytes) + 1;
  if (needed >= limit) return kSkipLargerThanDisc;
  if (needed >= std::int64_t{limit} - used) return IMAGE_E_SIZE_LIMIT;

  const HRESULT hr = Place(image, file, stream, report);
  // No trace of a file that was not placed, its folders included.
  if (FAILED(hr)) image.RollbackToChangePoint(change_point);
  return hr;
}

}  // namespace discjob
