#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace morvane {

// One content-check request of the scheduler (script-visible, every field readable and writable).
struct PackDownloadSetting {
  PackDownloadSetting(std::string singleURL, std::string subPath, std::string md5File,
                      std::string verifyKey, bool downloadInstantly = true, bool write_md5 = true,
                      std::int32_t priority = 0, std::int32_t retryTimes = 5)
      : singleURL(std::move(singleURL)),
        subPath(std::move(subPath)),
        md5File(std::move(md5File)),
        verifyKey(std::move(verifyKey)),
        downloadInstantly(downloadInstantly),
        write_md5(write_md5),
        priority(priority),
        retryTimes(retryTimes) {}

  std::string singleURL;    // base address of the folder to check
  std::string subPath;      // sub-folder under the base and under the local data folder
  std::string md5File;      // manifest name, with its "?v=" stamp if any
  std::string verifyKey;    // the request's identity, carried by the result events
  bool downloadInstantly;   // download the differences at once instead of reporting them
  bool write_md5;           // also store the fetched manifest locally
  std::int32_t priority;    // wait-list order, lower first; negative may use the extra slot
  std::int32_t retryTimes;  // how many more times the check may be started
};

}  // namespace morvane
