# qurvel_generate: runs the schema compiler on module schemas at build time.
# (Filled in together with the schema compiler.)
set(QURVEL_GENERATOR_DIR ${PROJECT_SOURCE_DIR}/generator)
