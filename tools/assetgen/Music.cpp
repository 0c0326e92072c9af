#include "Assets.h"
namespace assetgen { std::vector<Job> musicJobs(unsigned) { return {}; } }
