# SHA-256 layer: CNG (bcrypt).
target_link_libraries(korvex_platform PUBLIC bcrypt)
