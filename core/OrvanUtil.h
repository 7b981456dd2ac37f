// Unit OrvanUtil: SQL text utilities without a server (tokenizer and clause extraction) and the
// small string and path helpers used for connection strings, file names and entry points.
#pragma once

#include "core/OrvanSqlText.h"
#include "core/OrvanStrUtil.h"
