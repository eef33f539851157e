<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>BusLogModel</name>
    <message>
        <source>%1, no reply</source>
        <translation>%1, без ответа</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Gap (ms)</source>
        <translation>Пауза (мс)</translation>
    </message>
    <message>
        <source>Bytes</source>
        <translation>Байты</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Вид</translation>
    </message>
    <message>
        <source>Decoded</source>
        <translation>Расшифровка</translation>
    </message>
</context>
<context>
    <name>BusMonitor</name>
    <message>
        <source>no port named</source>
        <translation>порт не указан</translation>
    </message>
    <message>
        <source>there is no such port</source>
        <translation>такого порта нет</translation>
    </message>
    <message>
        <source>another program has the port open, or you may not open it</source>
        <translation>порт открыт другой программой, или у вас нет прав на его открытие</translation>
    </message>
    <message>
        <source>the port is already open</source>
        <translation>порт уже открыт</translation>
    </message>
    <message>
        <source>the port is gone (was the adapter unplugged?)</source>
        <translation>порт пропал (адаптер отключён?)</translation>
    </message>
</context>
<context>
    <name>BusTraffic</name>
    <message>
        <source>No frame: %1</source>
        <translation>Не кадр: %1</translation>
    </message>
    <message>
        <source>CRC error: %1</source>
        <translation>Ошибка CRC: %1</translation>
    </message>
    <message>
        <source>request</source>
        <translation>запрос</translation>
    </message>
    <message>
        <source>reply</source>
        <translation>ответ</translation>
    </message>
    <message>
        <source>exception %1</source>
        <translation>исключение %1</translation>
    </message>
    <message>
        <source>broadcast</source>
        <translation>широковещательный</translation>
    </message>
    <message>
        <source>CRC error</source>
        <translation>ошибка CRC</translation>
    </message>
    <message>
        <source>garbage</source>
        <translation>мусор</translation>
    </message>
</context>
<context>
    <name>CommandConsoleDialog</name>
    <message>
        <source>Command Console</source>
        <translation>Командная консоль</translation>
    </message>
    <message>
        <source>Close this window</source>
        <translation>Закрыть это окно</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>Send the current text</source>
        <translation>Отправить текущий текст</translation>
    </message>
    <message>
        <source>Clear the input field</source>
        <translation>Очистить поле ввода</translation>
    </message>
    <message>
        <source>Console output</source>
        <translation>Вывод консоли</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Команда</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Отправить</translation>
    </message>
    <message>
        <source>Clear input</source>
        <translation>Очистить ввод</translation>
    </message>
    <message>
        <source>Clear the console output</source>
        <translation>Очистить вывод консоли</translation>
    </message>
    <message>
        <source>Clear console</source>
        <translation>Очистить консоль</translation>
    </message>
    <message>
        <source>&amp;Poll</source>
        <translation>&amp;Опрос</translation>
    </message>
    <message>
        <source>&amp;Send</source>
        <translation>От&amp;править</translation>
    </message>
    <message>
        <source>Clear &amp;input</source>
        <translation>Очистить &amp;ввод</translation>
    </message>
    <message>
        <source>&amp;Clear console</source>
        <translation>Очистить &amp;консоль</translation>
    </message>
</context>
<context>
    <name>DEVUVOVivude</name>
    <message>
        <source>DEVUVOVivude</source>
        <translation>DEVUVOVivude</translation>
    </message>
    <message>
        <source>Connectivity</source>
        <translation>Связь</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1.5</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Нечётная</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Чётная</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>мс</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>Сканирование</translation>
    </message>
    <message>
        <source>Classic Key</source>
        <translation>Ключ Classic</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>Ultralight/NTAG Key</source>
        <translation>Ключ Ultralight/NTAG</translation>
    </message>
    <message>
        <source>Plus Key</source>
        <translation>Ключ Plus</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Вывод</translation>
    </message>
    <message>
        <source>Open the command console</source>
        <translation>Открыть командную консоль</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Записать</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Прочитать</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>ZODUVAZirU v%1</source>
        <translation>ZODUVAZirU v%1</translation>
    </message>
    <message>
        <source>Serial port error: %1</source>
        <translation>Ошибка последовательного порта: %1</translation>
    </message>
    <message>
        <source>Ravozod RFID Configuration Utility v%1 (Modbus)</source>
        <translation>Программа настройки RFID-считывателей Ravozod v%1 (Modbus)</translation>
    </message>
    <message>
        <source>Made by Ravozod.</source>
        <translation>Разработчик: Ravozod.</translation>
    </message>
    <message>
        <source>Copyright 2026, all rights reserved.</source>
        <translation>© 2026. Все права защищены.</translation>
    </message>
    <message>
        <source>Uses:</source>
        <translation>Использует:</translation>
    </message>
    <message>
        <source>ZODUVAZirU</source>
        <translation>ZODUVAZirU</translation>
    </message>
    <message>
        <source>Not connected</source>
        <translation>Нет подключения</translation>
    </message>
    <message>
        <source>Command error</source>
        <translation>Ошибка выполнения команды</translation>
    </message>
    <message>
        <source>Command completed</source>
        <translation>Команда выполнена</translation>
    </message>
    <message>
        <source>Firmware Upgrade</source>
        <translation>Обновление прошивки</translation>
    </message>
    <message>
        <source>Are you sure? The DFU protocol is not compatible with the Modbus RTU.</source>
        <translation>Вы уверены? Протокол DFU несовместим с Modbus RTU.</translation>
    </message>
    <message>
        <source>Reading config</source>
        <translation>Чтение конфигурации</translation>
    </message>
    <message>
        <source>Config read</source>
        <translation>Конфигурация прочитана</translation>
    </message>
    <message>
        <source>Device communication error</source>
        <translation>Ошибка связи с устройством</translation>
    </message>
    <message>
        <source>Config written</source>
        <translation>Конфигурация записана</translation>
    </message>
    <message>
        <source>Connectivity Parameters</source>
        <translation>Параметры связи</translation>
    </message>
    <message>
        <source>The device reported an invalid/unrecognized config. Please update the firmware and/or this software</source>
        <translation>Устройство сообщило неверную или нераспознанную конфигурацию. Обновите прошивку и/или эту программу</translation>
    </message>
    <message>
        <source>Output Format</source>
        <translation>Формат вывода</translation>
    </message>
    <message>
        <source>The format line is too long. Maximum allowed length is 32 characters.</source>
        <translation>Строка формата слишком длинная. Максимально допустимая длина — 32 символа.</translation>
    </message>
    <message>
        <source>Writing parameters...</source>
        <translation>Запись параметров...</translation>
    </message>
    <message>
        <source>New connectivity values (addres, baudrate, etc) will be applied only after a device reset</source>
        <translation>Новые параметры связи (адрес, скорость и т. д.) вступят в силу только после сброса устройства</translation>
    </message>
    <message>
        <source>The serial settings were cancelled.</source>
        <translation>Настройка последовательного порта отменена.</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>No reader answered the identification.</source>
        <translation>Ни один считыватель не ответил на запрос идентификации.</translation>
    </message>
    <message>
        <source>Device Selection</source>
        <translation>Выбор устройства</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>Устройство:</translation>
    </message>
    <message>
        <source>No reader was chosen.</source>
        <translation>Считыватель не выбран.</translation>
    </message>
    <message>
        <source>No reader answered at address %1.</source>
        <translation>Считыватель по адресу %1 не отвечает.</translation>
    </message>
    <message>
        <source>Scanning (found %1)</source>
        <translation>Сканирование (найдено: %1)</translation>
    </message>
    <message>
        <source>No reader was found on the bus.</source>
        <translation>На шине не найдено ни одного считывателя.</translation>
    </message>
    <message>
        <source>The device is not responding</source>
        <translation>Устройство не отвечает</translation>
    </message>
    <message>
        <source>Key A</source>
        <translation>Ключ A</translation>
    </message>
    <message>
        <source>Key B</source>
        <translation>Ключ B</translation>
    </message>
    <message>
        <source>Firmware upgrade</source>
        <translation>Обновление прошивки</translation>
    </message>
    <message>
        <source>Command console</source>
        <translation>Командная консоль</translation>
    </message>
    <message>
        <source>Traffic log</source>
        <translation>Журнал обмена</translation>
    </message>
    <message>
        <source>Not sent: the line cannot carry %1</source>
        <translation>Не отправлено: линия не может передать %1</translation>
    </message>
    <message>
        <source>Not sent: the command is %1 characters long, at most %2 fit</source>
        <translation>Не отправлено: команда длиной %1 символов, допускается не более %2</translation>
    </message>
    <message>
        <source>The reader did not confirm the firmware upgrade command, so it may not be in upgrade mode. Check the connection and try again.</source>
        <translation>Считыватель не подтвердил команду обновления прошивки и, возможно, не перешёл в режим обновления. Проверьте соединение и повторите попытку.</translation>
    </message>
    <message>
        <source>Config read failed</source>
        <translation>Чтение конфигурации не удалось</translation>
    </message>
    <message>
        <source>The format line holds characters the reader cannot take: %1. Nothing was written.</source>
        <translation>Строка формата содержит символы, которые считыватель не принимает: %1. Ничего не записано.</translation>
    </message>
    <message>
        <source>Config write failed</source>
        <translation>Запись конфигурации не удалась</translation>
    </message>
    <message>
        <source>Config write failed; the settings were read back</source>
        <translation>Запись конфигурации не удалась; настройки перечитаны из считывателя</translation>
    </message>
    <message>
        <source>The device sent a reply that does not fit the request (corrupted, or of the wrong size). Check the line for noise and the line settings.</source>
        <translation>Устройство прислало ответ, который не соответствует запросу (искажённый или неверного размера). Проверьте линию на помехи и параметры линии.</translation>
    </message>
    <message>
        <source>The device refused the request (Modbus exception %1).</source>
        <translation>Устройство отклонило запрос (исключение Modbus %1).</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>Переподключить</translation>
    </message>
    <message>
        <source>Open the port again, identify the reader and read its settings</source>
        <translation>Снова открыть порт, опознать считыватель и прочитать его настройки</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>Connection state</source>
        <translation>Состояние подключения</translation>
    </message>
    <message>
        <source>Not read from the reader</source>
        <translation>Не прочитано из считывателя</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>неизвестно</translation>
    </message>
    <message>
        <source>none</source>
        <translation>ничего</translation>
    </message>
    <message>
        <source>Confirmed by the reader:</source>
        <translation>Считыватель подтвердил:</translation>
    </message>
    <message>
        <source>Sent, but the reader did not confirm it:</source>
        <translation>Отправлено, но считыватель не подтвердил:</translation>
    </message>
    <message>
        <source>Never sent:</source>
        <translation>Не отправлено:</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Подключено</translation>
    </message>
    <message>
        <source>Reconnecting</source>
        <translation>Переподключение</translation>
    </message>
    <message>
        <source>The port %1 has gone away; the window reconnects when it returns.</source>
        <translation>Порт %1 пропал; окно подключится снова, когда он вернётся.</translation>
    </message>
    <message>
        <source>The port is back, but no reader answered at address %1. Use Reconnect once it is ready.</source>
        <translation>Порт вернулся, но по адресу %1 считыватель не ответил. Когда он будет готов, выберите «Переподключить».</translation>
    </message>
    <message>
        <source>Reconnected</source>
        <translation>Подключение восстановлено</translation>
    </message>
    <message>
        <source>The port is back, but a different reader answers at address %1:</source>
        <translation>Порт вернулся, но по адресу %1 отвечает другой считыватель:</translation>
    </message>
    <message>
        <source>Use this reader and read its settings into the window?</source>
        <translation>Работать с этим считывателем и прочитать его настройки в окно?</translation>
    </message>
    <message>
        <source>The fields hold changes that were not written to the reader.</source>
        <translation>В полях есть изменения, которые не были записаны в считыватель.</translation>
    </message>
    <message>
        <source>Reconnecting reads the reader&apos;s settings into the window. Replace your changes, or keep them and only reconnect?</source>
        <translation>При переподключении настройки считывателя читаются в окно. Заменить ваши изменения или сохранить их и только подключиться?</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Заменить</translation>
    </message>
    <message>
        <source>Keep my changes</source>
        <translation>Сохранить мои изменения</translation>
    </message>
    <message>
        <source>Reconnect failed</source>
        <translation>Переподключиться не удалось</translation>
    </message>
    <message>
        <source>Find reader...</source>
        <translation>Найти считыватель...</translation>
    </message>
    <message>
        <source>Search the baud rates and parities for a reader that does not answer</source>
        <translation>Перебрать скорости и чётности в поисках считывателя, который не отвечает</translation>
    </message>
    <message>
        <source>Address %1 of %2, about %3 s left</source>
        <translation>Адрес %1 из %2, осталось около %3 с</translation>
    </message>
    <message>
        <source>Save the settings in the window to a profile file</source>
        <translation>Сохранить настройки из окна в файл профиля</translation>
    </message>
    <message>
        <source>Fill the window from a profile file; Write sends it to the reader</source>
        <translation>Заполнить окно из файла профиля; «Записать» отправит его в считыватель</translation>
    </message>
    <message>
        <source>List where the reader&apos;s settings differ from a profile file</source>
        <translation>Показать, чем настройки считывателя отличаются от файла профиля</translation>
    </message>
    <message>
        <source>Profiles (*.profile);;All files (*)</source>
        <translation>Профили (*.profile);;Все файлы (*)</translation>
    </message>
    <message>
        <source>The reader&apos;s settings could not be read.</source>
        <translation>Не удалось прочитать настройки считывателя.</translation>
    </message>
    <message>
        <source>%1: differs</source>
        <translation>%1: отличается</translation>
    </message>
    <message>
        <source>%1: profile %2, not reported by the reader</source>
        <translation>%1: в профиле %2, считыватель не сообщил</translation>
    </message>
    <message>
        <source>%1: profile %2, reader %3</source>
        <translation>%1: в профиле %2, в считывателе %3</translation>
    </message>
    <message>
        <source>Save profile</source>
        <translation>Сохранение профиля</translation>
    </message>
    <message>
        <source>The profile could not be saved: %1</source>
        <translation>Не удалось сохранить профиль: %1</translation>
    </message>
    <message>
        <source>Load profile</source>
        <translation>Загрузка профиля</translation>
    </message>
    <message>
        <source>The profile was not loaded: %1</source>
        <translation>Профиль не загружен: %1</translation>
    </message>
    <message>
        <source>Profile loaded; Write sends it to the reader</source>
        <translation>Профиль загружен; «Записать» отправит его в считыватель</translation>
    </message>
    <message>
        <source>Compare with profile</source>
        <translation>Сравнение с профилем</translation>
    </message>
    <message>
        <source>The reader holds every setting of the profile.</source>
        <translation>В считывателе все настройки профиля.</translation>
    </message>
    <message>
        <source>The reader differs from the profile:</source>
        <translation>Считыватель отличается от профиля:</translation>
    </message>
    <message>
        <source>Classic key</source>
        <translation>Ключ Classic</translation>
    </message>
    <message>
        <source>Ultralight/NTAG key</source>
        <translation>Ключ Ultralight/NTAG</translation>
    </message>
    <message>
        <source>Plus key</source>
        <translation>Ключ Plus</translation>
    </message>
    <message>
        <source>The %1 must be %2 hexadecimal digits. Nothing was written.</source>
        <translation>%1 должен состоять из %2 шестнадцатеричных цифр. Ничего не записано.</translation>
    </message>
    <message>
        <source>Save both logs, the reader&apos;s settings (keys hidden), the serial line and the versions in one archive for support</source>
        <translation>Сохранить оба журнала, настройки считывателя (без ключей), параметры линии и версии в один архив для поддержки</translation>
    </message>
    <message>
        <source>The bytes on the wire cannot be captured with Qt %1 (%2); the capture knows the messages of Qt %3.</source>
        <translation>С Qt %1 байты на линии перехватить нельзя (%2); перехват знает сообщения Qt %3.</translation>
    </message>
    <message>
        <source>Save Support Bundle</source>
        <translation>Сохранение пакета для поддержки</translation>
    </message>
    <message>
        <source>Archives (*.tar.gz)</source>
        <translation>Архивы (*.tar.gz)</translation>
    </message>
    <message>
        <source>Support bundle saved to %1</source>
        <translation>Пакет для поддержки сохранён в %1</translation>
    </message>
    <message>
        <source>Cannot write to %1: %2</source>
        <translation>Не удалось записать в %1: %2</translation>
    </message>
    <message>
        <source>Follow the desktop&apos;s light or dark setting</source>
        <translation>Следовать светлой или тёмной настройке рабочего стола</translation>
    </message>
    <message>
        <source>Always use the light theme</source>
        <translation>Всегда использовать светлую тему</translation>
    </message>
    <message>
        <source>Always use the dark theme</source>
        <translation>Всегда использовать тёмную тему</translation>
    </message>
    <message>
        <source>The gateway reports that the device is not responding (Modbus exception %1).</source>
        <translation>Шлюз сообщает, что устройство не отвечает (исключение Modbus %1).</translation>
    </message>
    <message>
        <source>Write them to the reader before leaving, or discard them?</source>
        <translation>Записать их в считыватель перед выходом или отбросить?</translation>
    </message>
    <message>
        <source>The reader cannot take them now. Discard them?</source>
        <translation>Считыватель сейчас не может их принять. Отбросить их?</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Отбросить</translation>
    </message>
    <message>
        <source>Loading a profile replaces them.</source>
        <translation>Загрузка профиля заменит их.</translation>
    </message>
    <message>
        <source>Reading replaces them with the reader&apos;s settings.</source>
        <translation>Чтение заменит их настройками считывателя.</translation>
    </message>
    <message>
        <source>Config written; changes made during the write are not written yet</source>
        <translation>Конфигурация записана; изменения, сделанные во время записи, ещё не записаны</translation>
    </message>
    <message>
        <source>The reader refused the setting &quot;%1&quot;. Nothing was saved in the reader: the settings it confirmed hold only until it restarts.</source>
        <translation>Считыватель отклонил настройку «%1». В считывателе ничего не сохранено: подтверждённые им настройки действуют только до его перезапуска.</translation>
    </message>
    <message>
        <source>Refused by the reader:</source>
        <translation>Отклонено считывателем:</translation>
    </message>
    <message>
        <source>Reload the reader&apos;s settings into the window, or keep your changes (not written)?</source>
        <translation>Загрузить настройки считывателя в окно или оставить ваши изменения (не записанные)?</translation>
    </message>
    <message>
        <source>Reload from the reader</source>
        <translation>Загрузить из считывателя</translation>
    </message>
    <message>
        <source>Config write failed; your changes are kept, not written</source>
        <translation>Запись конфигурации не удалась; ваши изменения сохранены в окне, но не записаны</translation>
    </message>
    <message>
        <source>A&amp;ddress:</source>
        <translation>&amp;Адрес:</translation>
    </message>
    <message>
        <source>&amp;Stop bits:</source>
        <translation>Стоп-&amp;биты:</translation>
    </message>
    <message>
        <source>&amp;Baudrate:</source>
        <translation>С&amp;корость:</translation>
    </message>
    <message>
        <source>&amp;Parity:</source>
        <translation>&amp;Чётность:</translation>
    </message>
    <message>
        <source>&amp;Timeout:</source>
        <translation>&amp;Тайм-аут:</translation>
    </message>
    <message>
        <source>&amp;Gain:</source>
        <translation>&amp;Усиление:</translation>
    </message>
    <message>
        <source>&amp;LED</source>
        <translation>Св&amp;етодиод</translation>
    </message>
    <message>
        <source>Bu&amp;zzer</source>
        <translation>Зу&amp;ммер</translation>
    </message>
    <message>
        <source>Enabled after P&amp;OR</source>
        <translation>Включено пос&amp;ле подачи питания</translation>
    </message>
    <message>
        <source>&amp;Interval:</source>
        <translation>&amp;Интервал:</translation>
    </message>
    <message>
        <source>For&amp;mat:</source>
        <translation>Фо&amp;рмат:</translation>
    </message>
    <message>
        <source>Open the data log window</source>
        <translation>Открыть окно журнала обмена</translation>
    </message>
    <message>
        <source>&amp;Write</source>
        <translation>&amp;Записать</translation>
    </message>
    <message>
        <source>R&amp;ead</source>
        <translation>&amp;Прочитать</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Вид</translation>
    </message>
    <message>
        <source>&amp;Theme</source>
        <translation>&amp;Тема</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Справка</translation>
    </message>
    <message>
        <source>&amp;Reconnect</source>
        <translation>Переп&amp;одключить</translation>
    </message>
    <message>
        <source>&amp;Find reader...</source>
        <translation>&amp;Найти считыватель...</translation>
    </message>
    <message>
        <source>Save support &amp;bundle...</source>
        <translation>Сохранить пакет для поддерж&amp;ки...</translation>
    </message>
    <message>
        <source>&amp;Save profile...</source>
        <translation>&amp;Сохранить профиль...</translation>
    </message>
    <message>
        <source>&amp;Load profile...</source>
        <translation>&amp;Загрузить профиль...</translation>
    </message>
    <message>
        <source>&amp;Compare with profile...</source>
        <translation>Ср&amp;авнить с профилем...</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;О программе</translation>
    </message>
    <message>
        <source>&amp;System</source>
        <translation>&amp;Системная</translation>
    </message>
    <message>
        <source>&amp;Light</source>
        <translation>С&amp;ветлая</translation>
    </message>
    <message>
        <source>&amp;Dark</source>
        <translation>&amp;Тёмная</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>The scan was aborted before a reader was found.</source>
        <translation>Поиск был прерван до того, как был найден считыватель.</translation>
    </message>
    <message>
        <source>scan</source>
        <translation>поиск</translation>
    </message>
    <message>
        <source>unit %1</source>
        <translation>устройство %1</translation>
    </message>
    <message>
        <source>address %1</source>
        <translation>адрес %1</translation>
    </message>
    <message>
        <source>%1; nothing was saved</source>
        <translation>%1; ничего не сохранено</translation>
    </message>
    <message>
        <source>The profile holds settings this reader has not reported, so the window has no field for them and they were left out: %1</source>
        <translation>Профиль содержит настройки, о которых этот считыватель не сообщил, поэтому в окне для них нет полей и они пропущены: %1</translation>
    </message>
    <message>
        <source>The format line holds control characters the reader cannot take: %1. Nothing was written.</source>
        <translation>Строка формата содержит управляющие символы, которые считыватель не принимает: %1. Ничего не записано.</translation>
    </message>
    <message>
        <source>A device already answers at address %1, so this reader&apos;s address was not changed from %2 to %1. Nothing was written.</source>
        <translation>По адресу %1 уже отвечает устройство, поэтому адрес этого считывателя не изменён с %2 на %1. Ничего не записано.</translation>
    </message>
    <message>
        <source>The reader&apos;s address changes from %1 to %2 after a reset</source>
        <translation>Адрес считывателя изменится с %1 на %2 после сброса</translation>
    </message>
    <message>
        <source>&amp;Monitor bus...</source>
        <translation>&amp;Мониторинг шины...</translation>
    </message>
    <message>
        <source>Listen to a bus without sending a byte and show what another master and the readers say</source>
        <translation>Слушать шину, не передавая ни байта, и показывать, что говорят другой ведущий и считыватели</translation>
    </message>
    <message>
        <source>Monitor Bus</source>
        <translation>Мониторинг шины</translation>
    </message>
    <message>
        <source>This window talks to the reader through %1, so it cannot listen on it as well. Listen with a second adapter on the same wires.</source>
        <translation>Это окно обменивается данными со считывателем через %1, поэтому не может одновременно слушать этот порт. Слушайте через второй адаптер на тех же проводах.</translation>
    </message>
    <message>
        <source>Cannot listen on %1: %2</source>
        <translation>Невозможно слушать %1: %2</translation>
    </message>
    <message>
        <source>The gateway %1 closed the connection; another client may be holding it.</source>
        <translation>Шлюз %1 закрыл соединение; возможно, его занимает другой клиент.</translation>
    </message>
    <message>
        <source>The serial port went away during the scan. Readers found before: %1.</source>
        <translation>Последовательный порт пропал во время сканирования. Найденные до этого считыватели: %1.</translation>
    </message>
    <message>
        <source>The scan heard %1 late and %2 spoiled replies.</source>
        <translation>При сканировании получено запоздавших ответов: %1, искажённых ответов: %2.</translation>
    </message>
    <message>
        <source>A full scan (Quick scan off) may find readers this one missed.</source>
        <translation>Полное сканирование (без «Быстрое сканирование») может найти пропущенные считыватели.</translation>
    </message>
</context>
<context>
    <name>FindReaderDialog</name>
    <message>
        <source>Find reader</source>
        <translation>Поиск считывателя</translation>
    </message>
    <message>
        <source>Tries the usual baud rates and parities one after the other at the address below, the most common first, and stops at the first setting a reader answers at.</source>
        <translation>Перебирает обычные скорости и чётности по указанному ниже адресу, начиная с самых распространённых, и останавливается на первой настройке, при которой ответит считыватель.</translation>
    </message>
    <message>
        <source>Reader address</source>
        <translation>Адрес считывателя</translation>
    </message>
    <message>
        <source>Setting being tried</source>
        <translation>Проверяемая настройка</translation>
    </message>
    <message>
        <source>Search progress</source>
        <translation>Ход поиска</translation>
    </message>
    <message>
        <source>Search result</source>
        <translation>Результат поиска</translation>
    </message>
    <message>
        <source>The port %1 could not be opened: %2</source>
        <translation>Не удалось открыть порт %1: %2</translation>
    </message>
    <message>
        <source>Trying %1 (%2 of %3)</source>
        <translation>Проверяется %1 (%2 из %3)</translation>
    </message>
    <message>
        <source>A device answers at %1, but it did not identify itself as a reader.</source>
        <translation>При %1 отвечает устройство, но оно не назвалось считывателем.</translation>
    </message>
    <message>
        <source>A reader answers at %1:</source>
        <translation>При %1 отвечает считыватель:</translation>
    </message>
    <message>
        <source>The search was aborted.</source>
        <translation>Поиск прерван.</translation>
    </message>
    <message>
        <source>No reader answered at address %1 with any of the %2 settings tried.</source>
        <translation>По адресу %1 считыватель не ответил ни при одной из %2 проверенных настроек.</translation>
    </message>
    <message>
        <source>Found at %1</source>
        <translation>Найден на %1</translation>
    </message>
    <message>
        <source>&amp;Address:</source>
        <translation>&amp;Адрес:</translation>
    </message>
    <message>
        <source>&amp;Search</source>
        <translation>&amp;Искать</translation>
    </message>
    <message>
        <source>A&amp;bort</source>
        <translation>&amp;Прервать</translation>
    </message>
    <message>
        <source>&amp;Use these settings</source>
        <translation>Использовать эти &amp;настройки</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Закрыть</translation>
    </message>
</context>
<context>
    <name>LineDiagnosis</name>
    <message>
        <source>Nothing came back on the line, not one byte.</source>
        <translation>По линии ничего не пришло, ни одного байта.</translation>
    </message>
    <message>
        <source>Check the wiring (A and B may be swapped), the adapter and the reader&apos;s power.</source>
        <translation>Проверьте проводку (A и B могут быть перепутаны), адаптер и питание считывателя.</translation>
    </message>
    <message>
        <source>Bytes came back, but not as a valid Modbus frame.</source>
        <translation>Байты пришли, но не в виде правильного кадра Modbus.</translation>
    </message>
    <message>
        <source>The baud rate or the parity most likely differs from the reader&apos;s: try Find reader.</source>
        <translation>Скорее всего, скорость или чётность отличаются от настроек считывателя: попробуйте «Найти считыватель».</translation>
    </message>
    <message>
        <source>The program&apos;s own request came back: the adapter echoes what it sends.</source>
        <translation>Вернулся собственный запрос программы: адаптер повторяет то, что отправляет.</translation>
    </message>
    <message>
        <source>Switch the adapter&apos;s echo off (or its local loop-back), or use an adapter without it.</source>
        <translation>Отключите эхо (или локальную петлю) адаптера или используйте адаптер без него.</translation>
    </message>
    <message>
        <source>A device answered with a Modbus exception (code %1): something is there, but it does not answer as a reader.</source>
        <translation>Устройство ответило исключением Modbus (код %1): на линии что-то есть, но оно отвечает не как считыватель.</translation>
    </message>
    <message>
        <source>Check the address: another kind of device may be using it.</source>
        <translation>Проверьте адрес: его может занимать устройство другого типа.</translation>
    </message>
    <message>
        <source>A device answers at this address, but not to the reader&apos;s commands.</source>
        <translation>По этому адресу отвечает устройство, но не на команды считывателя.</translation>
    </message>
    <message>
        <source>Check that the device at this address is a reader.</source>
        <translation>Убедитесь, что по этому адресу находится считыватель.</translation>
    </message>
    <message>
        <source>The port could not be opened: %1</source>
        <translation>Не удалось открыть порт: %1</translation>
    </message>
    <message>
        <source>Check that no other program uses it and that you may use it.</source>
        <translation>Убедитесь, что порт не занят другой программой и что у вас есть к нему доступ.</translation>
    </message>
    <message>
        <source>The gateway answered, but no reader behind it did at address %1. Check the gateway&apos;s serial settings (baud rate, parity), its wiring to the bus and the reader&apos;s address, which is the unit identifier here.</source>
        <translation>Шлюз ответил, но ни один считыватель за ним не ответил по адресу %1. Проверьте настройки последовательного порта шлюза (скорость, чётность), его подключение к шине и адрес считывателя — здесь это идентификатор устройства (unit).</translation>
    </message>
    <message>
        <source>Replies came, but too late: %1 s after their request, where the program waits %2 s.</source>
        <translation>Ответы пришли, но слишком поздно: через %1 с после запроса, а программа ждёт %2 с.</translation>
    </message>
    <message>
        <source>The reader or something between it and the adapter (a converter, a radio link) is too slow; the wiring and the line settings are right.</source>
        <translation>Считыватель или что-то между ним и адаптером (преобразователь, радиоканал) работает слишком медленно; проводка и настройки линии в порядке.</translation>
    </message>
</context>
<context>
    <name>LogFilter</name>
    <message>
        <source>sent</source>
        <translation>отправлено</translation>
    </message>
    <message>
        <source>received</source>
        <translation>получено</translation>
    </message>
    <message>
        <source>address</source>
        <translation>адрес</translation>
    </message>
    <message>
        <source>direction</source>
        <translation>направление</translation>
    </message>
    <message>
        <source>outcome</source>
        <translation>итог</translation>
    </message>
</context>
<context>
    <name>LogWindow</name>
    <message>
        <source>Log</source>
        <translation>Журнал</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600; color:#ef2929;&quot;&gt;WARNING&lt;/span&gt;&lt;span style=&quot; color:#ef2929;&quot;&gt;: these are the &lt;/span&gt;&lt;span style=&quot; font-weight:600; color:#ef2929;&quot;&gt;calculated&lt;/span&gt;&lt;span style=&quot; color:#ef2929;&quot;&gt; values (what should have been sent and received), not the actual data.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;&lt;span style=&quot; font-weight:600; color:#ef2929;&quot;&gt;ВНИМАНИЕ&lt;/span&gt;&lt;span style=&quot; color:#ef2929;&quot;&gt;: здесь показаны &lt;/span&gt;&lt;span style=&quot; font-weight:600; color:#ef2929;&quot;&gt;расчётные&lt;/span&gt;&lt;span style=&quot; color:#ef2929;&quot;&gt; значения (то, что должно было быть отправлено и получено), а не фактические данные.&lt;/span&gt;&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Сохранить как</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Data</source>
        <translation>Данные</translation>
    </message>
    <message>
        <source>Save Log</source>
        <translation>Сохранение журнала</translation>
    </message>
    <message>
        <source>Cannot write to %1: %2</source>
        <translation>Не удалось записать в %1: %2</translation>
    </message>
    <message>
        <source>Requests and replies</source>
        <translation>Запросы и ответы</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Фильтр</translation>
    </message>
    <message>
        <source>Filter: any text, address:95, direction:&lt;&lt;, outcome:crc</source>
        <translation>Фильтр: любой текст, адрес:95, направление:&lt;&lt;, итог:crc</translation>
    </message>
    <message>
        <source>Log views</source>
        <translation>Представления журнала</translation>
    </message>
    <message>
        <source>Computed</source>
        <translation>Вычисленные</translation>
    </message>
    <message>
        <source>Wire</source>
        <translation>На линии</translation>
    </message>
    <message>
        <source>Show keys</source>
        <translation>Показать ключи</translation>
    </message>
    <message>
        <source>Wire log</source>
        <translation>Журнал линии</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Очистить</translation>
    </message>
    <message>
        <source>&amp;Export</source>
        <translation>&amp;Экспорт</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>Направление</translation>
    </message>
    <message>
        <source>Show card keys in both views (exports and support bundles never show them)</source>
        <translation>Показывать ключи карт в обоих представлениях (в экспорте и пакетах для поддержки их не будет)</translation>
    </message>
    <message>
        <source>Export result</source>
        <translation>Итог экспорта</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>Export the %1 rows shown, or all %2?</source>
        <translation>Экспортировать показанные строки (%1) или все (%2)?</translation>
    </message>
    <message>
        <source>Rows &amp;shown</source>
        <translation>&amp;Показанные строки</translation>
    </message>
    <message>
        <source>&amp;All rows</source>
        <translation>&amp;Все строки</translation>
    </message>
    <message>
        <source>%1 rows written to %2</source>
        <translation>Записано строк: %1, файл: %2</translation>
    </message>
</context>
<context>
    <name>MonitorSetupDialog</name>
    <message>
        <source>Monitor Bus</source>
        <translation>Мониторинг шины</translation>
    </message>
    <message>
        <source>Listen to the bus without sending a byte: use a second adapter on the same wires as the master.</source>
        <translation>Слушать шину, не передавая ни байта: используйте второй адаптер на тех же проводах, что и ведущий.</translation>
    </message>
    <message>
        <source>&amp;Port:</source>
        <translation>&amp;Порт:</translation>
    </message>
    <message>
        <source>Serial device</source>
        <translation>Последовательное устройство</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>&amp;Обновить</translation>
    </message>
    <message>
        <source>&amp;Baud rate:</source>
        <translation>&amp;Скорость:</translation>
    </message>
    <message>
        <source>Baud rate</source>
        <translation>Скорость</translation>
    </message>
    <message>
        <source>P&amp;arity:</source>
        <translation>&amp;Чётность:</translation>
    </message>
    <message>
        <source>Parity</source>
        <translation>Чётность</translation>
    </message>
    <message>
        <source>&amp;Stop bits:</source>
        <translation>Стоп-&amp;биты:</translation>
    </message>
    <message>
        <source>Stop bits</source>
        <translation>Стоп-биты</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Нечётная</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Чётная</translation>
    </message>
</context>
<context>
    <name>MonitorWindow</name>
    <message>
        <source>Bus Monitor</source>
        <translation>Мониторинг шины</translation>
    </message>
    <message>
        <source>Monitor state</source>
        <translation>Состояние мониторинга</translation>
    </message>
    <message>
        <source>Not listening</source>
        <translation>Прослушивание остановлено</translation>
    </message>
    <message>
        <source>Port error</source>
        <translation>Ошибка порта</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Фильтр</translation>
    </message>
    <message>
        <source>Filter: any text, address:95, outcome:exception</source>
        <translation>Фильтр: любой текст, адрес:95, итог:исключение</translation>
    </message>
    <message>
        <source>Bus frames</source>
        <translation>Кадры шины</translation>
    </message>
    <message>
        <source>Totals</source>
        <translation>Итоги</translation>
    </message>
    <message>
        <source>Counts per address</source>
        <translation>Счётчики по адресам</translation>
    </message>
    <message>
        <source>Show card keys in the frames (exports never show them)</source>
        <translation>Показывать ключи карт в кадрах (при экспорте они никогда не показываются)</translation>
    </message>
    <message>
        <source>Show keys</source>
        <translation>Показать ключи</translation>
    </message>
    <message>
        <source>Show &amp;keys</source>
        <translation>Показать &amp;ключи</translation>
    </message>
    <message>
        <source>Listen again on the same port with the same line settings</source>
        <translation>Снова слушать тот же порт с теми же настройками линии</translation>
    </message>
    <message>
        <source>&amp;Listen</source>
        <translation>Сл&amp;ушать</translation>
    </message>
    <message>
        <source>Stop listening and release the port</source>
        <translation>Прекратить прослушивание и освободить порт</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Стоп</translation>
    </message>
    <message>
        <source>Remove the frames shown and start the counts again</source>
        <translation>Убрать показанные кадры и начать счёт заново</translation>
    </message>
    <message>
        <source>&amp;Clear</source>
        <translation>&amp;Очистить</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Requests</source>
        <translation>Запросы</translation>
    </message>
    <message>
        <source>Replies</source>
        <translation>Ответы</translation>
    </message>
    <message>
        <source>Exceptions</source>
        <translation>Исключения</translation>
    </message>
    <message>
        <source>CRC errors</source>
        <translation>Ошибки CRC</translation>
    </message>
    <message>
        <source>No reply</source>
        <translation>Без ответа</translation>
    </message>
    <message>
        <source>Cannot listen on %1: %2</source>
        <translation>Невозможно слушать %1: %2</translation>
    </message>
    <message>
        <source>The port %1 failed while listening: %2. Listening has stopped.</source>
        <translation>Порт %1 отказал во время прослушивания: %2. Прослушивание остановлено.</translation>
    </message>
    <message>
        <source>Listening on %1 (%2) without sending a byte</source>
        <translation>Прослушивание %1 (%2) без передачи данных</translation>
    </message>
    <message>
        <source>Not listening; %1 is free</source>
        <translation>Прослушивание остановлено; порт %1 свободен</translation>
    </message>
    <message>
        <source>Bus Monitor - %1</source>
        <translation>Мониторинг шины - %1</translation>
    </message>
    <message>
        <source>%1 frames, %2 CRC errors, %3 garbage bytes, %4 broadcasts</source>
        <translation>Кадров: %1, ошибок CRC: %2, мусорных байтов: %3, широковещательных: %4</translation>
    </message>
    <message>
        <source>Save every frame to a file: comma-separated values when the name ends in .csv, tab-separated text otherwise</source>
        <translation>Сохранить все кадры в файл: значения через запятую, если имя оканчивается на .CSV, иначе текст с табуляциями</translation>
    </message>
    <message>
        <source>&amp;Export...</source>
        <translation>&amp;Экспорт...</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Сохранить как</translation>
    </message>
    <message>
        <source>Export Frames</source>
        <translation>Экспорт кадров</translation>
    </message>
    <message>
        <source>Cannot write to %1: %2</source>
        <translation>Не удалось записать в %1: %2</translation>
    </message>
</context>
<context>
    <name>NetworkPort</name>
    <message>
        <source>%1 is not a network port (tcp://HOST:PORT)</source>
        <translation>%1 — не сетевой порт (tcp://ХОСТ:ПОРТ)</translation>
    </message>
    <message>
        <source>%1: the &apos;]&apos; is missing</source>
        <translation>%1: нет закрывающей «]»</translation>
    </message>
    <message>
        <source>%1: unexpected text after the address</source>
        <translation>%1: лишний текст после адреса</translation>
    </message>
    <message>
        <source>%1: write an IPv6 address in brackets, as tcp://[::1]:502</source>
        <translation>%1: адрес IPv6 пишется в квадратных скобках, например tcp://[::1]:502</translation>
    </message>
    <message>
        <source>%1: no host name</source>
        <translation>%1: не указан хост</translation>
    </message>
    <message>
        <source>%1: the port must be a number from 1 to 65535</source>
        <translation>%1: порт должен быть числом от 1 до 65535</translation>
    </message>
</context>
<context>
    <name>PortChooserDialog</name>
    <message>
        <source>Serial device</source>
        <translation>Последовательное устройство</translation>
    </message>
    <message>
        <source>No serial device found</source>
        <translation>Последовательные устройства не найдены</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Обновить</translation>
    </message>
</context>
<context>
    <name>Profile</name>
    <message>
        <source>a backslash ends the line</source>
        <translation>строка заканчивается обратной косой чертой</translation>
    </message>
    <message>
        <source>\x needs two hexadecimal digits</source>
        <translation>после \x нужны две шестнадцатеричные цифры</translation>
    </message>
    <message>
        <source>unknown escape \%1 (known: \\, \&quot;, \xHH)</source>
        <translation>неизвестная escape-последовательность \%1 (известны: \\, \&quot;, \xHH)</translation>
    </message>
    <message>
        <source>the closing quote is missing</source>
        <translation>нет закрывающей кавычки</translation>
    </message>
    <message>
        <source>text after the closing quote</source>
        <translation>текст после закрывающей кавычки</translation>
    </message>
    <message>
        <source>unknown setting %1 (known: %2)</source>
        <translation>неизвестная настройка %1 (известны: %2)</translation>
    </message>
    <message>
        <source>%1: %2 is not a whole number from %3 to %4</source>
        <translation>%1: %2 не целое число от %3 до %4</translation>
    </message>
    <message>
        <source>%1: %2 is not one of %3</source>
        <translation>%1: %2 не входит в %3</translation>
    </message>
    <message>
        <source>%1: not %2 hexadecimal digits</source>
        <translation>%1: не %2 шестнадцатеричных цифр</translation>
    </message>
    <message>
        <source>format: characters the reader cannot take: %1</source>
        <translation>format: символы, которые считыватель не примет: %1</translation>
    </message>
    <message>
        <source>format: longer than %1 characters</source>
        <translation>format: длиннее %1 символов</translation>
    </message>
    <message>
        <source>not UTF-8 text</source>
        <translation>не текст в UTF-8</translation>
    </message>
    <message>
        <source>expected name=value</source>
        <translation>ожидается имя=значение</translation>
    </message>
    <message>
        <source>a value without a setting name</source>
        <translation>значение без имени настройки</translation>
    </message>
    <message>
        <source>%1 is given twice (first on line %2)</source>
        <translation>%1 указана дважды (впервые в строке %2)</translation>
    </message>
    <message>
        <source>%1 has no value</source>
        <translation>у %1 нет значения</translation>
    </message>
    <message>
        <source>format: control characters the reader cannot take: %1</source>
        <translation>format: управляющие символы, которые считыватель не принимает: %1</translation>
    </message>
</context>
<context>
    <name>QApplication</name>
    <message>
        <source>RFID Config</source>
        <translation>Настройка RFID</translation>
    </message>
    <message>
        <source>No serial ports detected</source>
        <translation>Последовательные порты не обнаружены</translation>
    </message>
    <message>
        <source>Select a serial device:</source>
        <translation>Выберите последовательное устройство:</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>Не удалось подключиться</translation>
    </message>
</context>
<context>
    <name>QLineEdit</name>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>RS485SetupDialog</name>
    <message>
        <source>Serial Port Config</source>
        <translation>Настройка последовательного порта</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>0x</source>
        <translation>0x</translation>
    </message>
    <message>
        <source>Connection:</source>
        <translation>Подключение:</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Нечётная</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Чётная</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1.5</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>Wait only as long as the line needs for each address instead of 600 ms: an empty bus takes seconds, a reader slow to answer may be missed</source>
        <translation>Ждать каждый адрес лишь столько, сколько нужно линии, а не 600 мс: пустая шина проверяется за секунды, медленный считыватель может быть пропущен</translation>
    </message>
    <message>
        <source>Quick scan</source>
        <translation>Быстрое сканирование</translation>
    </message>
    <message>
        <source>Serial port</source>
        <translation>Последовательный порт</translation>
    </message>
    <message>
        <source>Port: %1</source>
        <translation>Порт: %1</translation>
    </message>
    <message>
        <source>&amp;Address</source>
        <translation>&amp;Адрес</translation>
    </message>
    <message>
        <source>Scan A&amp;ll</source>
        <translation>Сканировать &amp;все</translation>
    </message>
    <message>
        <source>&amp;Quick</source>
        <translation>Б&amp;ыстро</translation>
    </message>
    <message>
        <source>&amp;Baudrate:</source>
        <translation>&amp;Скорость:</translation>
    </message>
    <message>
        <source>&amp;Parity:</source>
        <translation>&amp;Чётность:</translation>
    </message>
    <message>
        <source>&amp;Stop Bits:</source>
        <translation>Стоп-&amp;биты:</translation>
    </message>
    <message>
        <source>How long a scan through this gateway waits at each address; set it to the gateway&apos;s own wait for a reader when the gateway stays silent for absent units</source>
        <translation>Сколько сканирование через этот шлюз ждёт на каждом адресе; установите собственное время ожидания шлюза, если шлюз молчит для отсутствующих устройств</translation>
    </message>
    <message>
        <source>Gateway wait</source>
        <translation>Ожидание шлюза</translation>
    </message>
    <message>
        <source>Wait </source>
        <translation>Ожидание </translation>
    </message>
    <message>
        <source> ms</source>
        <translation> мс</translation>
    </message>
</context>
<context>
    <name>ReaderSession</name>
    <message>
        <source>The serial port %1 could not be opened: %2</source>
        <translation>Не удалось открыть последовательный порт %1: %2</translation>
    </message>
    <message>
        <source>no port named</source>
        <translation>порт не указан</translation>
    </message>
    <message>
        <source>Your user may not use this port; on most systems it has to belong to the group of the serial ports (often &quot;dialout&quot;). Log in again after adding it.</source>
        <translation>Вашему пользователю нельзя использовать этот порт; в большинстве систем он должен входить в группу последовательных портов (часто «dialout»). После добавления войдите в систему заново.</translation>
    </message>
    <message>
        <source>the serial port is not open</source>
        <translation>последовательный порт не открыт</translation>
    </message>
    <message>
        <source>the reader did not answer</source>
        <translation>считыватель не ответил</translation>
    </message>
    <message>
        <source>a reply came, but it does not fit the request</source>
        <translation>ответ пришёл, но не соответствует запросу</translation>
    </message>
    <message>
        <source>the reader refused the request (Modbus exception %1)</source>
        <translation>считыватель отклонил запрос (исключение Modbus %1)</translation>
    </message>
    <message>
        <source>the reader answered ERROR</source>
        <translation>считыватель ответил ERROR</translation>
    </message>
    <message>
        <source>the command is longer than %1 characters</source>
        <translation>команда длиннее %1 символов</translation>
    </message>
    <message>
        <source>stopped</source>
        <translation>остановлено</translation>
    </message>
    <message>
        <source>no answer within %1 s</source>
        <translation>нет ответа в течение %1 с</translation>
    </message>
    <message>
        <source>The gateway %1 could not be reached: %2</source>
        <translation>Не удалось связаться со шлюзом %1: %2</translation>
    </message>
    <message>
        <source>replies came too late: %1 s after the request, where the wait is %2 s</source>
        <translation>ответы пришли слишком поздно: через %1 с после запроса, а ожидание длится %2 с</translation>
    </message>
    <message>
        <source>replies came too late</source>
        <translation>ответы пришли слишком поздно</translation>
    </message>
    <message>
        <source>the gateway closed the connection at once; another client may be holding it</source>
        <translation>шлюз сразу закрыл соединение; возможно, его занимает другой клиент</translation>
    </message>
    <message>
        <source>the gateway closed the connection</source>
        <translation>шлюз закрыл соединение</translation>
    </message>
</context>
<context>
    <name>SafeFile</name>
    <message>
        <source>it is a folder, not a regular file</source>
        <translation>это папка, а не обычный файл</translation>
    </message>
    <message>
        <source>it is a named pipe, not a regular file</source>
        <translation>это именованный канал, а не обычный файл</translation>
    </message>
    <message>
        <source>it is a socket, not a regular file</source>
        <translation>это сокет, а не обычный файл</translation>
    </message>
    <message>
        <source>it is a device, not a regular file</source>
        <translation>это устройство, а не обычный файл</translation>
    </message>
    <message>
        <source>not everything could be written</source>
        <translation>записать удалось не всё</translation>
    </message>
    <message>
        <source>the file is larger than %1 bytes, more than is ever read</source>
        <translation>файл больше %1 байт — столько не читается никогда</translation>
    </message>
</context>
<context>
    <name>SaveProfileDialog</name>
    <message>
        <source>Save profile</source>
        <translation>Сохранение профиля</translation>
    </message>
    <message>
        <source>Save the settings in the window as a profile.</source>
        <translation>Сохранить настройки из окна как профиль.</translation>
    </message>
    <message>
        <source>Include keys</source>
        <translation>Включить ключи</translation>
    </message>
    <message>
        <source>Card keys are secrets: leave them out of files that others may see</source>
        <translation>Ключи карт секретны: не включайте их в файлы, которые могут увидеть другие</translation>
    </message>
    <message>
        <source>Include bus settings</source>
        <translation>Включить настройки шины</translation>
    </message>
    <message>
        <source>Address, baud rate, parity, stop bits and timeout: a profile that holds them moves every reader it is written to onto this address</source>
        <translation>Адрес, скорость, чётность, стоп-биты и тайм-аут: профиль с ними переносит на этот адрес каждый считыватель, в который он записан</translation>
    </message>
</context>
<context>
    <name>ScanProgressDialog</name>
    <message>
        <source>Scanning</source>
        <translation>Сканирование</translation>
    </message>
    <message>
        <source>Scan progress</source>
        <translation>Ход сканирования</translation>
    </message>
    <message>
        <source>Scan details</source>
        <translation>Подробности сканирования</translation>
    </message>
    <message>
        <source>Wait only as long as the line needs for each address instead of 600 ms: an empty bus takes seconds, a reader slow to answer may be missed</source>
        <translation>Ждать каждый адрес лишь столько, сколько нужно линии, а не 600 мс: пустая шина проверяется за секунды, медленный считыватель может быть пропущен</translation>
    </message>
    <message>
        <source>Quick scan</source>
        <translation>Быстрое сканирование</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Прервать</translation>
    </message>
</context>
<context>
    <name>SupportBundle</name>
    <message>
        <source>cannot create a temporary folder</source>
        <translation>не удалось создать временную папку</translation>
    </message>
    <message>
        <source>tar failed: %1</source>
        <translation>ошибка tar: %1</translation>
    </message>
</context>
<context>
    <name>UARTCommunicator</name>
    <message>
        <source>Invalid address %1</source>
        <translation>Адрес %1 неверен</translation>
    </message>
    <message>
        <source>Invalid parity value %1</source>
        <translation>Значение чётности %1 неверно</translation>
    </message>
    <message>
        <source>Invalid stop bits value %1</source>
        <translation>Число стоп-битов %1 неверно</translation>
    </message>
    <message>
        <source>Invalid baudrate %1 (accepted rates: %2)</source>
        <translation>Скорость %1 неверна (допустимые скорости: %2)</translation>
    </message>
    <message>
        <source>%1 to %2</source>
        <translation>от %1 до %2</translation>
    </message>
    <message>
        <source>Invalid baudrate %1</source>
        <translation>Скорость %1 неверна</translation>
    </message>
</context>
<context>
    <name>WireCapture</name>
    <message>
        <source>the port wrote bytes that Qt&apos;s Modbus client did not report</source>
        <translation>порт отправил байты, о которых клиент Modbus из Qt не сообщил</translation>
    </message>
    <message>
        <source>the port read bytes that Qt&apos;s Modbus client did not report</source>
        <translation>порт принял байты, о которых клиент Modbus из Qt не сообщил</translation>
    </message>
</context>
<context>
    <name>WireDecoder</name>
    <message>
        <source>Read coils</source>
        <translation>Чтение катушек</translation>
    </message>
    <message>
        <source>Read discrete inputs</source>
        <translation>Чтение дискретных входов</translation>
    </message>
    <message>
        <source>Read holding registers</source>
        <translation>Чтение регистров хранения</translation>
    </message>
    <message>
        <source>Read input registers</source>
        <translation>Чтение входных регистров</translation>
    </message>
    <message>
        <source>Write coil</source>
        <translation>Запись катушки</translation>
    </message>
    <message>
        <source>Write register</source>
        <translation>Запись регистра</translation>
    </message>
    <message>
        <source>Write coils</source>
        <translation>Запись катушек</translation>
    </message>
    <message>
        <source>Write registers</source>
        <translation>Запись регистров</translation>
    </message>
    <message>
        <source>Function 0x%1</source>
        <translation>Функция 0x%1</translation>
    </message>
    <message>
        <source>illegal function</source>
        <translation>недопустимая функция</translation>
    </message>
    <message>
        <source>illegal data address</source>
        <translation>недопустимый адрес данных</translation>
    </message>
    <message>
        <source>illegal data value</source>
        <translation>недопустимое значение данных</translation>
    </message>
    <message>
        <source>server device failure</source>
        <translation>сбой устройства</translation>
    </message>
    <message>
        <source>acknowledge</source>
        <translation>подтверждение</translation>
    </message>
    <message>
        <source>server device busy</source>
        <translation>устройство занято</translation>
    </message>
    <message>
        <source>memory parity error</source>
        <translation>ошибка чётности памяти</translation>
    </message>
    <message>
        <source>gateway path unavailable</source>
        <translation>путь шлюза недоступен</translation>
    </message>
    <message>
        <source>gateway target device failed to respond</source>
        <translation>устройство за шлюзом не ответило</translation>
    </message>
    <message>
        <source>unknown exception</source>
        <translation>неизвестное исключение</translation>
    </message>
    <message>
        <source>1 byte</source>
        <translation>1 байт</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 байт</translation>
    </message>
    <message>
        <source>%1 from %2, none</source>
        <translation>%1 с %2, ничего</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>%1 %2–%3</source>
        <translation>%1 %2–%3</translation>
    </message>
    <message>
        <source>%1 with %2 of data, malformed</source>
        <translation>%1 с данными (%2), искажено</translation>
    </message>
    <message>
        <source>%1 with %2 of data</source>
        <translation>%1 с данными (%2)</translation>
    </message>
    <message>
        <source>on</source>
        <translation>вкл</translation>
    </message>
    <message>
        <source>off</source>
        <translation>выкл</translation>
    </message>
    <message>
        <source>%1 %2 = %3</source>
        <translation>%1 %2 = %3</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: exception %2 (%3)</source>
        <translation>%1: исключение %2 (%3)</translation>
    </message>
    <message>
        <source>%1: %2 %3</source>
        <translation>%1: %2 %3</translation>
    </message>
    <message>
        <source>%1: %2 of bits</source>
        <translation>%1: биты (%2)</translation>
    </message>
    <message>
        <source>%1, confirmed</source>
        <translation>%1, подтверждено</translation>
    </message>
    <message>
        <source>%1, too short for a frame</source>
        <translation>%1, слишком коротко для кадра</translation>
    </message>
    <message>
        <source>Broadcast</source>
        <translation>Широковещательно</translation>
    </message>
    <message>
        <source>Address %1</source>
        <translation>Адрес %1</translation>
    </message>
    <message>
        <source>tid %1</source>
        <translation>транзакция %1</translation>
    </message>
    <message>
        <source>unit %1</source>
        <translation>устройство %1</translation>
    </message>
    <message>
        <source>Read/write registers</source>
        <translation>Чтение/запись регистров</translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <translation>%1: %2, %3</translation>
    </message>
    <message>
        <source>read</source>
        <translation>чтение</translation>
    </message>
    <message>
        <source>write</source>
        <translation>запись</translation>
    </message>
</context>
<context>
    <name>WireLogModel</name>
    <message>
        <source>No frame: %1</source>
        <translation>Не кадр: %1</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>ожидание</translation>
    </message>
    <message>
        <source>answered</source>
        <translation>ответ получен</translation>
    </message>
    <message>
        <source>no reply</source>
        <translation>нет ответа</translation>
    </message>
    <message>
        <source>bad CRC</source>
        <translation>неверная CRC</translation>
    </message>
    <message>
        <source>exception %1</source>
        <translation>исключение %1</translation>
    </message>
    <message>
        <source>does not answer the request</source>
        <translation>не соответствует запросу</translation>
    </message>
    <message>
        <source>unexpected bytes</source>
        <translation>неожиданные байты</translation>
    </message>
    <message>
        <source>echo</source>
        <translation>эхо</translation>
    </message>
    <message>
        <source>broadcast</source>
        <translation>широковещательно</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Время</translation>
    </message>
    <message>
        <source>Bytes</source>
        <translation>Байты</translation>
    </message>
    <message>
        <source>Outcome</source>
        <translation>Итог</translation>
    </message>
    <message>
        <source>Decoded</source>
        <translation>Расшифровка</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>Направление</translation>
    </message>
</context>
<context>
    <name>WriteCommands</name>
    <message>
        <source>Connectivity (address and line settings)</source>
        <translation>Подключение (адрес и параметры линии)</translation>
    </message>
    <message>
        <source>Scanning after power-on</source>
        <translation>Сканирование после включения</translation>
    </message>
    <message>
        <source>Ultralight/NTAG key</source>
        <translation>Ключ Ultralight/NTAG</translation>
    </message>
    <message>
        <source>Plus key</source>
        <translation>Ключ Plus</translation>
    </message>
    <message>
        <source>Classic key</source>
        <translation>Ключ Classic</translation>
    </message>
    <message>
        <source>LED</source>
        <translation>Светодиод</translation>
    </message>
    <message>
        <source>Buzzer</source>
        <translation>Зуммер</translation>
    </message>
    <message>
        <source>Gain</source>
        <translation>Усиление</translation>
    </message>
    <message>
        <source>Interval</source>
        <translation>Интервал</translation>
    </message>
    <message>
        <source>Output format</source>
        <translation>Формат вывода</translation>
    </message>
    <message>
        <source>Saving the settings in the reader</source>
        <translation>Сохранение настроек в считывателе</translation>
    </message>
    <message>
        <source>Other setting</source>
        <translation>Другая настройка</translation>
    </message>
</context>
</TS>
